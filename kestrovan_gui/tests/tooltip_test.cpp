// The GUI's tooltip in place of the platform's: a widget's tip shows its message centred
// on a near-black box, a widget without one shows none, and leaving the widget or
// pressing anything ends the tip.

#include "controls/tooltip.h"
#include "generated/protocol.h"
#include "mounts/elided_label.h"
#include "settings_page/update_available.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace kestrovan::test {
namespace {

class Tooltips : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(300, 200);
        tipped = new QPushButton(QStringLiteral("Actions"), &window);
        tipped->setToolTip(QStringLiteral("Show actions"));
        tipped->setGeometry(10, 10, 120, 30);
        plain = new QPushButton(QStringLiteral("Plain"), &window);
        plain->setGeometry(10, 60, 120, 30);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override { Tooltip::hideText(); }
    static void askForTip(QWidget* widget) {
        const QPoint at(5, 5);
        QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &help);
    }

    QWidget window;
    QPushButton* tipped = nullptr;
    QPushButton* plain = nullptr;
};

// The horizontal middle of the light (text) pixels of an image.
double lightMiddle(const QImage& image) {
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).lightness() > 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return right < 0 ? -1 : (left + right) / 2.0;
}

TEST_F(Tooltips, AWidgetsTipIsItsMessageCentredOnANearBlackBox) {
    askForTip(tipped);
    Tooltip* tip = Tooltip::shown();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->text(), QStringLiteral("Show actions"));
    EXPECT_EQ(tip->owner(), tipped);
    EXPECT_FALSE(QToolTip::isVisible()) << "not the platform's tooltip";
    EXPECT_EQ(tip->alignment(), Qt::AlignCenter);
    // Wider than its text: the text stays in the middle of the box.
    tip->resize(tip->width() + 60, tip->height());
    const QImage picture = tip->grab().toImage();
    const QColor corner = picture.pixelColor(1, 1);
    EXPECT_LT(corner.lightness(), 40) << corner.name().toStdString();
    EXPECT_NEAR(lightMiddle(picture), picture.width() / 2.0, 2.0);
}

TEST_F(Tooltips, NoMessageNoTipAndLeavingOrPressingEndsIt) {
    askForTip(plain);
    EXPECT_EQ(Tooltip::shown(), nullptr);

    askForTip(tipped);
    ASSERT_NE(Tooltip::shown(), nullptr);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(tipped, &leave);
    EXPECT_EQ(Tooltip::shown(), nullptr);

    askForTip(tipped);
    ASSERT_NE(Tooltip::shown(), nullptr);
    QTest::mousePress(plain, Qt::LeftButton);
    EXPECT_EQ(Tooltip::shown(), nullptr);
    QTest::mouseRelease(plain, Qt::LeftButton);

    tipped->setToolTip({});
    askForTip(tipped);
    EXPECT_EQ(Tooltip::shown(), nullptr) << "an empty tip is none";
}

// Texts of the daemon (a mount's path, the version of an update) show as they are,
// markup and all, in the label and in its tip.
TEST_F(Tooltips, DaemonTextsWithMarkupShowLiterally) {
    const QString path = QStringLiteral("C:\\<b>work</b>&amp;<img src=x>");
    auto* mount = new ElidedLabel(path, &window);
    mount->setGeometry(10, 100, 280, 30);
    mount->show();
    UpdateInfo info;
    info.set_version("<i>2.0</i>");
    auto* update = new UpdateAvailable(info, &window);
    update->show();
    const QString updateText = QStringLiteral("Kestrovan <i>2.0</i> is available");
    EXPECT_EQ(update->text(), updateText);
    QLabel* updateLabel = nullptr;
    for (QLabel* label : update->findChildren<QLabel*>())
        if (label->text() == updateText) updateLabel = label;
    ASSERT_NE(updateLabel, nullptr);
    for (QLabel* label : {static_cast<QLabel*>(mount), updateLabel}) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        // Drawn as plain text, the label is as wide as its literal characters.
        EXPECT_GE(label->QLabel::sizeHint().width(),
                  label->fontMetrics().horizontalAdvance(label->text()));
    }
    EXPECT_EQ(mount->text(), path) << "it fits: nothing elided";
    askForTip(mount);
    Tooltip* tip = Tooltip::shown();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->text(), path);
    EXPECT_EQ(tip->textFormat(), Qt::PlainText);
}

}  // namespace
}  // namespace kestrovan::test
