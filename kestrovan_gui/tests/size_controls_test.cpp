// The size controls: the byte scale and its inverse, the slider's range, the units,
// the number texts, typing and its filter, switching units, clamping and saving, the
// warnings, and the CPU control.

#include "daemon_info.h"
#include "instance_screens_support.h"
#include "size_controls/cpus_slider.h"
#include "size_controls/mapping_slider.h"
#include "size_controls/size_scale.h"
#include "size_controls/size_sliders.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QSlider>

#include <limits>
#include <tuple>

namespace kestrovan::test {
namespace {

TEST(ByteScale, SizesAndPositions) {
    const std::pair<qint64, int> cases[] = {
        {512 * kMebi, 160}, {kGibi, 168},      {kGibi + kGibi / 8, 169}, {kGibi * 3 / 2, 172},
        {2 * kGibi, 176},   {3 * kGibi, 180},  {5 * kGibi, 186},         {8 * kGibi, 192},
        {16 * kGibi, 200},  {96 * kGibi, 220}, {104 * kGibi, 221},
    };
    for (const auto& [bytes, position] : cases) {
        EXPECT_EQ(nonLinearMapping(bytes), position) << bytes;
        EXPECT_EQ(nonLinearInverseMapping(position), bytes) << position;
    }
    EXPECT_EQ(nonLinearMapping(1000 * kMebi), 167) << "between grid points: the lower one";
    EXPECT_EQ(nonLinearInverseMapping(167), qint64(0.9375 * double(kGibi)));
    for (int position = 80; position < 260; ++position)
        EXPECT_EQ(nonLinearMapping(nonLinearInverseMapping(position)), position) << position;
}

TEST(ByteScale, TheTopPositionReachesAMaximumOffTheGrid) {
    const SliderRange range = mappingRange(512 * kMebi, 100 * kGibi);
    EXPECT_EQ(range.lowest, 160);
    EXPECT_EQ(range.highest, 221);
    EXPECT_EQ(nonLinearInverseMapping(range.highest), 104 * kGibi);
    EXPECT_EQ(mappingRange(512 * kMebi, 96 * kGibi).highest, 220) << "a grid point is the top";
}

TEST(ByteScale, SizesUnderOneUnitAreTheFirstPosition) {
    for (const qint64 bytes : {qint64(-1), qint64(0), qint64(1), qint64(511), qint64(512)})
        EXPECT_EQ(nonLinearMapping(bytes), 0) << bytes;
    const SliderRange range = mappingRange(0, 0);
    EXPECT_EQ(range.lowest, 0);
    EXPECT_EQ(range.highest, 0);
    EXPECT_EQ(mappingRange(0, 100 * kGibi).lowest, 0);
}

TEST(ByteScale, UnitsAndNumberTexts) {
    const SizeUnit& gibi = sizeUnits()[3];
    EXPECT_EQ(gibi.fromUnit(1.3), 1395654656) << "whole MiB: 1331 of them";
    EXPECT_EQ(sizeUnits()[2].fromUnit(1.5), 1572864);
    EXPECT_EQ(sizeUnits()[1].fromUnit(1.5), 1536);
    EXPECT_EQ(sizeUnits()[0].fromUnit(1.5), 1);
    const std::pair<double, const char*> texts[] = {
        {2, "2"}, {1.5, "1.50"}, {1536, "1536"}, {0.9375, "0.94"}, {100, "100"}};
    for (const auto& [number, text] : texts) EXPECT_EQ(niceNumber(number), text);
}

TEST(ByteScale, CountsTooLargeFor64BitsGiveTheLargestSizeOfTheUnit) {
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    const std::tuple<int, double, qint64> cases[] = {
        {3, 9e9, most / kMebi * kMebi},
        {3, 1e300, most / kMebi * kMebi},
        {3, -1e300, -(most / kMebi) * kMebi},
        {2, 1e300, most / kKibi * kKibi},
        {1, 1e300, most},
        {0, 1e300, most},
        {0, -1e300, -most},
        {3, 8e9, qint64(8e9 * 1024) * kMebi},
    };
    for (const auto& [unit, number, bytes] : cases)
        EXPECT_EQ(sizeUnits()[unit].fromUnit(number), bytes)
            << sizeUnits()[unit].text.toStdString() << " " << number;
}

class SizeControls : public InstanceScreensTest {
protected:
    std::unique_ptr<MemorySlider> memory(std::optional<qint64> initial, MemorySliderLimits limits) {
        auto control = std::make_unique<MemorySlider>(
            "Memory", initial, limits,
            [](qint64 bytes) { return QString(QString::number(bytes) + "B"); },
            [this](qint64 bytes) { saved.push_back(bytes); });
        control->show();
        return control;
    }
    void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    // The focus loss the control reacts to, delivered now: when the window system makes
    // the window active is not the test's to wait for.
    static void loseFocus(QWidget* field) {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(field, &out);
    }
    std::vector<qint64> saved;
};

TEST_F(SizeControls, TypedNumbersAreReadInTheChosenUnitAndFiltered) {
    auto control = memory(2 * kGibi, {512 * kMebi, 8 * kGibi, 8 * kGibi, true});
    EXPECT_EQ(control->numberField()->text(), "2");
    type(control->numberField(), "1.3");
    EXPECT_EQ(control->value(), 1395654656);
    EXPECT_EQ(control->numberField()->text(), "1.3") << "the typed text stays";
    control->unitMenu()->setCurrentIndex(0);  // B: a real number is refused
    type(control->numberField(), "1.3");
    EXPECT_EQ(control->numberField()->text(), "13") << "the '.' was refused";
    EXPECT_EQ(control->value(), 512 * kMebi) << "13 bytes clamp to the minimum";
    type(control->numberField(), "x");
    EXPECT_EQ(control->numberField()->text(), "");
}

TEST_F(SizeControls, HugeTypedSizesClampToTheMaximumAndInfinityIsRefused) {
    auto control = memory(2 * kGibi, {512 * kMebi, 8 * kGibi, 8 * kGibi, true});
    QLineEdit* field = control->numberField();
    const auto paste = [&](const char* text) {
        field->setFocus();
        field->selectAll();
        field->insert(text);
    };
    for (const char* huge : {"9000000000", "1e300"}) {
        paste(huge);
        EXPECT_EQ(control->value(), 8 * kGibi) << huge << " GiB is more than the maximum";
        EXPECT_EQ(field->text(), huge);
    }
    for (const char* notASize : {"inf", "nan", "-inf"}) {
        paste("3");
        paste(notASize);
        EXPECT_EQ(field->text(), "3") << notASize << " is refused";
        EXPECT_EQ(control->value(), 3 * kGibi);
    }
}

TEST_F(SizeControls, SwitchingUnitsRewritesTheNumber) {
    auto control = memory(kGibi * 3 / 2, {512 * kMebi, 8 * kGibi, 8 * kGibi, true});
    EXPECT_EQ(control->numberField()->text(), "1.50");
    control->unitMenu()->setCurrentIndex(2);
    EXPECT_EQ(control->numberField()->text(), "1536");
    control->unitMenu()->setCurrentIndex(3);
    EXPECT_EQ(control->numberField()->text(), "1.50");
}

TEST_F(SizeControls, TheTopOfAnOffGridMaximumSavesTheMaximumButWarnsOnTheGridSize) {
    auto control = memory(2 * kGibi, {512 * kMebi, 100 * kGibi, 100 * kGibi, true});
    EXPECT_TRUE(control->warning()->isHidden());
    control->slider()->setValue(control->slider()->maximum());
    EXPECT_EQ(control->value(), 104 * kGibi);
    EXPECT_EQ(control->numberField()->text(), "100");
    EXPECT_FALSE(control->warning()->isHidden()) << "104 GiB is above the host's 100";
    control->save();
    EXPECT_EQ(saved, std::vector<qint64>{100 * kGibi});
    control->reset();
    EXPECT_EQ(control->value(), 2 * kGibi);
}

TEST_F(SizeControls, MemoryReachesAnInstanceLargerThanTheHostAndWarns) {
    // The host has 8 GiB.
    RamSlider control(
        providers, 16 * kGibi, 512 * kMebi, [](qint64) { return QString(); }, [](qint64) {});
    ASSERT_TRUE(waitUntil([&] { return control.limits().sysMax == 8 * kGibi; }));
    EXPECT_EQ(control.limits().max, 16 * kGibi);
    EXPECT_FALSE(control.warning()->isHidden());
}

TEST_F(SizeControls, ADiskAtOrAboveTheFreeSpaceCannotBeChanged) {
    // The host has 100 GiB free.
    struct Case {
        qint64 disk;
        bool warned;
    };
    for (const Case& row : {Case{100 * kGibi, false}, Case{120 * kGibi, true}}) {
        DiskSlider control(
            providers, row.disk, row.disk, [](qint64) { return QString(); }, [](qint64) {});
        ASSERT_TRUE(waitUntil([&] { return control.limits().sysMax == 100 * kGibi; }));
        EXPECT_FALSE(control.limits().enabled);
        EXPECT_FALSE(control.slider()->isEnabled());
        EXPECT_EQ(control.toolTip(), "Disk size cannot be decreased");
        EXPECT_EQ(!control.warning()->isHidden(), row.warned);
    }
    DiskSlider growing(
        providers, 10 * kGibi, 10 * kGibi, [](qint64) { return QString(); }, [](qint64) {});
    ASSERT_TRUE(waitUntil([&] { return growing.limits().enabled; }));
    EXPECT_TRUE(growing.toolTip().isEmpty());
}

TEST_F(SizeControls, TypedCpuCountsClampToOneAndTheHostsCores) {
    // The host has 4 cores.
    std::vector<std::optional<int>> cpusSaved;
    CpusSlider control(providers, 2, [&](std::optional<int> cpus) { cpusSaved.push_back(cpus); });
    control.show();
    ASSERT_TRUE(waitUntil([&] { return control.max() == 4; }));
    for (const auto& [typedText, value] : {std::pair{"0", 1}, std::pair{"99", 4}}) {
        type(control.numberField(), typedText);
        EXPECT_EQ(control.value(), value);
        loseFocus(control.numberField());
        EXPECT_EQ(control.numberField()->text(), QString::number(value)) << "on losing focus";
    }
    type(control.numberField(), "a");
    EXPECT_EQ(control.numberField()->text(), "") << "a letter is refused";
    control.slider()->setValue(3);
    EXPECT_EQ(control.numberField()->text(), "3");
    control.save();
    EXPECT_EQ(cpusSaved, std::vector<std::optional<int>>{3});
    EXPECT_TRUE(control.warning()->isHidden());
}

// The space a control leaves under its last shown line when it is as tall as it asks to be.
int emptyBelow(QWidget& control) {
    // What was shown or hidden a moment ago counts, whether or not its layout request ran.
    control.layout()->invalidate();
    control.resize(control.sizeHint());
    control.layout()->activate();
    int bottom = 0;
    for (QWidget* child : control.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisibleTo(&control)) bottom = std::max(bottom, child->geometry().bottom() + 1);
    return control.height() - bottom;
}

TEST_F(SizeControls, TheWarningsSpaceGoesWithIt) {
    // The host has 4 cores and 8 GiB; known before the controls are built.
    ASSERT_TRUE(waitUntil([&] { return daemonInfoProvider(providers).get().has_value(); }));
    for (const bool over : {false, true}) {
        auto ram = memory(2 * kGibi, {512 * kMebi, 8 * kGibi, over ? kGibi : 8 * kGibi, true});
        CpusSlider cpus(providers, over ? 8 : 2, [](std::optional<int>) {});
        cpus.show();
        ASSERT_TRUE(waitUntil([&] { return cpus.max() == (over ? 8 : 4); }));
        for (auto [control, warning] : {std::pair<QWidget*, QLabel*>{ram.get(), ram->warning()},
                                        std::pair<QWidget*, QLabel*>{&cpus, cpus.warning()}}) {
            EXPECT_EQ(warning->isHidden(), !over);
            EXPECT_EQ(emptyBelow(*control), 0) << "over-provisioned: " << over;
            if (over) {
                EXPECT_EQ(warning->contentsRect().top(), 25) << "25 pixels above the line";
            }
        }
    }
}

}  // namespace
}  // namespace kestrovan::test
