/*
 * Checks the pure rules behind a home page: chart axis heights and labels, income texts, card
 * rows, device status, and the rectangle of pixels that differ between two frames. Most tests walk
 * a table of inputs and expected results, so a new case is usually one more row, and the trace or
 * message text tells which row failed. The axis tests feed the computed shared height back into
 * the label functions, so a wrong height also shows up as wrong labels. Tests of income texts and
 * device status run on a fixture that first loads the translations into one shared instance.
 */
#include "page/home/chart_axis.h"
#include "page/home/device_status_rules.h"
#include "page/home/frame_difference.h"
#include "page/home/income_format.h"

#include "common/test_clock.h"
#include "l10n/translation.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace {

// The default list has 14 days with value 0, so index 5 exists and the value put there is the
// maximum as long as it is not negative.
QList<IncomeData> daysWithLargest(double largest) {
    QList<IncomeData> days = ChartAxis::defaultDays();
    days[5].y = largest;
    return days;
}

// Chains the axis functions: the height gives the interval, both give the label positions, and
// each position is formatted. For 11 the positions are 0, 2.75, 5.5, 8.25 and 11.
QStringList leftLabels(double primaryMax) {
    QStringList labels;
    for (double at : ChartAxis::labelHeights(primaryMax, ChartAxis::leftInterval(primaryMax)))
        labels.append(ChartAxis::formatYAxisLabel(at));
    return labels;
}

// Positions lie on the shared height, while the text is in PCDN units. A position without a label
// becomes "-", so the list keeps its length and shows where a label is absent.
QStringList rightLabels(double primaryMax, double pcdnMax) {
    QStringList labels;
    for (double at : ChartAxis::labelHeights(primaryMax, ChartAxis::rightInterval(primaryMax)))
        labels.append(
            ChartAxis::rightAxisLabel(at, primaryMax, pcdnMax).value_or(QStringLiteral("-")));
    return labels;
}

TEST(ChartAxis, TheSharedHeightAndTheLeftLabels) {
    struct Row {
        const char* name;
        QList<IncomeData> days;
        double primaryMax;
        QStringList labels;
    };
    // An empty list gives 4 without headroom. With days, the height is the larger of 4 and the
    // largest value, times 1.1: 3.9 gives 4.4 and 10 gives 11. At 4.4 the left step is 1, so the
    // labels stop at 4, below the top; the taller axes are split into quarters. Whole-number
    // labels drop the fraction, so 2.75 reads "2".
    const QStringList zeroToFour{"0", "1", "2", "3", "4"};
    const Row rows[] = {
        {"no days at all", {}, 4, zeroToFour},
        {"the 14 default days", ChartAxis::defaultDays(), 4.4, zeroToFour},
        {"largest 3.9", daysWithLargest(3.9), 4.4, zeroToFour},
        {"largest 10", daysWithLargest(10), 11, {"0", "2", "5", "8", "11"}},
        {"largest 2000", daysWithLargest(2000), 2200, {"0", "550", "1.1k", "1.6k", "2.2k"}},
        {"largest 4 million", daysWithLargest(4e6), 4.4e6, {"0", "1.1m", "2.2m", "3.3m", "4.4m"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const double primaryMax = ChartAxis::primaryMaxY(row.days);
        // The height comes from a multiplication by 1.1, so the comparison allows for
        // floating-point rounding.
        EXPECT_DOUBLE_EQ(primaryMax, row.primaryMax);
        EXPECT_EQ(leftLabels(primaryMax), row.labels);
    }
}

TEST(ChartAxis, TheRightLabelsScaleThePcdnMaximumOntoTheSharedHeight) {
    struct Row {
        double primaryMax;
        double pcdnMax;
        QStringList labels;
    };
    // Each label is position * pcdnMax / primaryMax. On a height of 4.4 the marks are 1.1 apart,
    // so with a PCDN maximum of 40 the first one above zero reads 1.1 * 40 / 4.4 = 10.
    const Row rows[] = {
        {4.4, 4.4, {"0", "1.1", "2.2", "3.3", "4.4"}},
        {4.4, 0.44, {"0", "0.11", "0.22", "0.33", "0.44"}},
        {4.4, 0.044, {"0", "0.011", "0.022", "0.033", "0.044"}},
        {4.4, 40, {"0", "10", "20", "30", "40"}},
        // No PCDN maximum: no labels at all.
        {4.4, 0, {"-", "-", "-", "-", "-"}},
        // A step of at least 1 on a short axis: 0 to 4 in steps of 1 where the marks lie
        // a quarter of 4 apart as well.
        {4, 8, {"0", "2", "4", "6", "8"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pcdnMax);
        EXPECT_EQ(rightLabels(row.primaryMax, row.pcdnMax), row.labels);
    }
    // Between the marks nothing is written.
    EXPECT_FALSE(ChartAxis::rightAxisLabel(0.5, 4.4, 4.4).has_value());
    // A negative shared height gives no label either, even with a valid PCDN maximum.
    EXPECT_FALSE(ChartAxis::rightAxisLabel(1, -1, 4.4).has_value());
}

// Below 1 the text keeps two significant digits, including a trailing zero, as in "0.10". Whole
// numbers have no decimals, and 2.75 is rounded to "2.8", whereas the left axis cuts it to "2".
TEST(ChartAxis, MarkTexts) {
    const std::pair<double, const char*> rows[] = {{0, "0"},       {0.0123, "0.012"}, {0.1, "0.10"},
                                                   {0.55, "0.55"}, {1, "1"},          {12, "12"},
                                                   {2.75, "2.8"}};
    for (const auto& [mark, text] : rows)
        EXPECT_EQ(ChartAxis::formatMark(mark), QLatin1String(text));
}

TEST(ChartAxis, TheDefaultDaysAreTheLastFourteenEndingToday) {
    TestClock clock;
    // The date must be set before the list is built. Five days of March and nine of February (20
    // to 28, as 2026 is no leap year) make the 14, so the range also crosses a month end.
    clock.setNow(QDateTime(QDate(2026, 3, 5), QTime(9, 0)));
    const QList<IncomeData> days = ChartAxis::defaultDays();
    // An assertion that ends the test here, because first() and last() must not be called on an
    // empty list.
    ASSERT_EQ(days.size(), 14);
    EXPECT_EQ(days.first().x, QStringLiteral("02-20"));
    EXPECT_EQ(days.last().x, QStringLiteral("03-05"));
    for (const IncomeData& day : days) {
        EXPECT_EQ(day.y, 0);
        EXPECT_FALSE(day.bSelected);
    }
}

class WithTranslations : public ::testing::Test {
protected:
    // GoogleTest calls this once before the first test of the suite, not before each one, so the
    // tests share the loaded translations.
    static void SetUpTestSuite() {
        testing_support::runTask(Translation::instance().loadTranslations());
    }
};

TEST_F(WithTranslations, ValuesShowSixCharactersAndMarkACut) {
    struct Row {
        double value;
        const char* text;
        const char* shown;
        const char* unit;
    };
    // The decimal point counts as one of the six characters: "12.3456" has seven and is cut to
    // "12.345", with ".." put before the unit. "123.45" has exactly six and stays whole, without
    // the mark. Whole numbers still get one decimal.
    const Row rows[] = {
        {0, "0.0", "0.0", " ZLT3"},
        {12, "12.0", "12.0", " ZLT3"},
        {12.3456, "12.3456", "12.345", ".. ZLT3"},
        {0.1, "0.1", "0.1", " ZLT3"},
        {1e6, "1000000.0", "100000", ".. ZLT3"},
        {123.45, "123.45", "123.45", " ZLT3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const QString text = IncomeFormat::valueText(row.value);
        EXPECT_EQ(text, QLatin1String(row.text));
        EXPECT_EQ(IncomeFormat::shownFigures(text), QLatin1String(row.shown));
        EXPECT_EQ(IncomeFormat::unitLabel(QStringLiteral(" ZLT3"), text), QLatin1String(row.unit));
    }
}

TEST_F(WithTranslations, CardRowsByNodeKind) {
    using IncomeFormat::Card;
    using IncomeFormat::Row;
    const Row zlt3{5, QStringLiteral(" ZLT3")};
    const Row usdc{2, QStringLiteral(" USDC")};
    const Row zlt4{5, QStringLiteral(" ZLT4")};
    struct Case {
        const char* name;
        Card card;
        int kind;
        double zlt;
        QList<Row> rows;
    };
    // Kind 1 is storage and kind 2 is PCDN. Only the PCDN total can have two rows, and its ZLT4
    // row disappears when that amount is 0. Week and today show USDC alone even though the amount
    // passed is 5.
    const Case cases[] = {
        {"storage total", Card::total, 1, 5, {zlt3}},
        {"storage week", Card::week, 1, 5, {zlt3}},
        {"storage today", Card::today, 1, 5, {zlt3}},
        {"PCDN total with ZLT4", Card::total, 2, 5, {usdc, zlt4}},
        {"PCDN total without ZLT4", Card::total, 2, 0, {usdc}},
        {"PCDN week", Card::week, 2, 5, {usdc}},
        {"PCDN today", Card::today, 2, 5, {usdc}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument is the USDC amount, fixed at 2 for each case; storage cards leave it
        // out.
        EXPECT_EQ(IncomeFormat::cardRows(c.card, c.kind, c.zlt, 2), c.rows);
    }
}

TEST_F(WithTranslations, DeviceStatusForEveryRunStateCombination) {
    using DeviceStatusRules::Node;
    using DeviceStatusRules::NodeState;
    using DeviceStatusRules::TileLook;
    using DeviceStatusRules::Tone;
    struct Row {
        NodeState storage;
        NodeState pcdn;
        // True as soon as one node is both running and online; a node that runs without being
        // online does not count here.
        bool pillRunning;
        // Counts running nodes whether or not they are online, so it can be "1" or "2" while the
        // pill is not running.
        const char* count;  // the counter's number
        // True only while neither node runs. A node that is still starting does not count as
        // running, so the button keeps taking taps then.
        bool buttonTakesTaps;
        const char* animation;
        TileLook storageTile;
        TileLook pcdnTile;
    };
    const TileLook storageOff{false, {}, Tone::none, false, QStringLiteral("ic_zss_off")};
    const TileLook storageOnline{true, QStringLiteral("node_status_succeed"), Tone::boldWhite,
                                 false, QStringLiteral("ic_zss_on")};
    const TileLook storageReconnect{true, QStringLiteral("node_status_reconnect"), Tone::accent,
                                    false, QStringLiteral("ic_zss_on")};
    const TileLook pcdnOff{false, {}, Tone::none, false, QStringLiteral("ic_psdn_off")};
    const TileLook pcdnOnline{true, QStringLiteral("node_status_succeed"), Tone::boldWhite, false,
                              QStringLiteral("ic_pcdn_on")};
    const TileLook pcdnOffline{true, QStringLiteral("node_status_online"), Tone::red, false,
                               QStringLiteral("ic_pcdn_on")};
    // Built from the off look, so a starting tile differs from a stopped one in the spinner alone.
    TileLook storageStarting = storageOff;
    storageStarting.spinner = true;
    TileLook pcdnStarting = pcdnOff;
    pcdnStarting.spinner = true;

    const Row rows[] = {
        {{}, {}, false, "0", true, "node_stop", storageOff, pcdnOff},
        {{true, true}, {}, true, "1", false, "node_start", storageOnline, pcdnOff},
        {{true, false}, {}, false, "1", false, "node_start", storageReconnect, pcdnOff},
        {{}, {true, true}, true, "1", false, "node_start", storageOff, pcdnOnline},
        {{}, {true, false}, false, "1", false, "node_start", storageOff, pcdnOffline},
        {{true, true}, {true, true}, true, "2", false, "node_start", storageOnline, pcdnOnline},
        {{true, false},
         {true, false},
         false,
         "2",
         false,
         "node_start",
         storageReconnect,
         pcdnOffline},
        {{true, true}, {true, false}, true, "2", false, "node_start", storageOnline, pcdnOffline},
        {{false, false, true},
         {false, false, true},
         false,
         "0",
         true,
         "node_stop",
         storageStarting,
         pcdnStarting},
    };
    Translation::instance().useLocale(AppLocale::enUS());
    for (const Row& row : rows) {
        SCOPED_TRACE(QStringLiteral("storage %1%2 pcdn %3%4")
                         .arg(row.storage.running)
                         .arg(row.storage.online)
                         .arg(row.pcdn.running)
                         .arg(row.pcdn.online)
                         .toStdString());
        EXPECT_EQ(DeviceStatusRules::isDeviceRunning(row.storage, row.pcdn), row.pillRunning);
        EXPECT_EQ(DeviceStatusRules::runningCount(row.storage, row.pcdn), QLatin1String(row.count));
        EXPECT_EQ(DeviceStatusRules::earningButtonTakesTaps(row.storage, row.pcdn),
                  row.buttonTakesTaps);
        // The flag picks the "_ch" or "_en" image. Both are asked for under the same en-US locale,
        // so the flag decides and not the current language.
        EXPECT_EQ(DeviceStatusRules::earningButtonImage(row.storage, row.pcdn, true),
                  row.buttonTakesTaps ? QStringLiteral("ic_home_status_btn_off_ch")
                                      : QStringLiteral("ic_home_status_btn_on_ch"));
        EXPECT_EQ(DeviceStatusRules::earningButtonImage(row.storage, row.pcdn, false),
                  row.buttonTakesTaps ? QStringLiteral("ic_home_status_btn_off_en")
                                      : QStringLiteral("ic_home_status_btn_on_en"));
        EXPECT_EQ(DeviceStatusRules::animationFile(row.storage, row.pcdn),
                  QLatin1String(row.animation));
        EXPECT_EQ(DeviceStatusRules::tileLook(Node::storage, row.storage), row.storageTile);
        EXPECT_EQ(DeviceStatusRules::tileLook(Node::pcdn, row.pcdn), row.pcdnTile);
    }
}

}  // namespace

// The part of the node animation's next frame that is repainted: only the pixels that
// changed, whatever lies between them.
TEST(FrameDifference, TheChangedAreaBoundsEveryChangedPixelAndNoOther) {
    struct Row {
        const char* name;
        QList<QPoint> changed;
        QRect expected;
    };
    // Width and height include both end pixels: columns 4 to 20 give 20 - 4 + 1 = 17. In the last
    // row the left edge comes from the lower pixel and the top edge from the upper one, so each
    // side has to be tracked separately. Equal frames give a null rectangle.
    const Row rows[] = {
        {"equal frames", {}, QRect()},
        {"one pixel", {{7, 3}}, QRect(7, 3, 1, 1)},
        {"the first and the last pixel", {{0, 0}, {31, 15}}, QRect(0, 0, 32, 16)},
        {"two pixels on one row", {{4, 9}, {20, 9}}, QRect(4, 9, 17, 1)},
        {"a column further left on a lower row", {{12, 2}, {5, 11}}, QRect(5, 2, 8, 10)},
    };
    // At 32 by 16 the last pixel is (31, 15), which the corner case relies on.
    QImage before(32, 16, QImage::Format_ARGB32_Premultiplied);
    before.fill(QColor(0x1A, 0x1A, 0x1A));
    for (const Row& row : rows) {
        // A separate copy for each row keeps the changes of one case out of the next.
        QImage after = before.copy();
        for (const QPoint& at : row.changed) after.setPixelColor(at, Qt::white);
        EXPECT_EQ(changedArea(before, after), row.expected) << row.name;
    }
    // The new image is never filled, so the result must follow from the size alone; it covers the
    // new frame, not the old one.
    EXPECT_EQ(changedArea(before, QImage(16, 16, QImage::Format_ARGB32_Premultiplied)),
              QRect(0, 0, 16, 16))
        << "a frame of another size is new as a whole";
}
