/*
 * Checks the two kinds of feedback laid over a window: toasts, reached through static calls that
 * keep one current toast, and loading overlays, where an indicator object holds its own. The tests
 * show something through the helper or indicator, then search the window's children to see what is
 * really visible. Toast times are run on a clock moved by hand. As the current toast is not tied
 * to a test object, the fixture dismisses it after each test.
 */
#include "widgets/loading_indicator.h"
#include "widgets/loading_overlay_view.h"
#include "widgets/toast_helper.h"
#include "widgets/toast_view.h"

#include "common/test_clock.h"
#include "l10n/translation.h"
#include "support/navigator_host.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// Filters by visibility because a toast that is no longer shown may still be a child of the
// window. isVisible() also needs the window itself to be shown.
QList<ToastView*> visibleToasts(QWidget& window) {
    QList<ToastView*> shown;
    for (ToastView* toast : window.findChildren<ToastView*>()) {
        if (toast->isVisible()) shown << toast;
    }
    return shown;
}

// The search goes through nested children too, so an overlay placed on a page inside the window is
// found as well.
QList<LoadingOverlayView*> visibleOverlays(QWidget& window) {
    QList<LoadingOverlayView*> shown;
    for (LoadingOverlayView* overlay : window.findChildren<LoadingOverlayView*>()) {
        if (overlay->isVisible()) shown << overlay;
    }
    return shown;
}

class FeedbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(1400, 788);
        window.show();
    }
    // Runs while the window still exists, since the fixture's members are destroyed after it.
    // Without the dismissal a toast from one test could still be current in the next.
    void TearDown() override {
        ToastHelper::dismiss();
        TestClock::settle();
    }
    TestClock clock;
    QWidget window;
};

// The first toast would stay 5 seconds, the second stays 2. It appears at 1 second, so its time is
// up at 3 seconds and its fade at 3.2, which shows that it neither inherits the longer time nor
// loses the second already spent.
TEST_F(FeedbackTest, ANewToastReplacesTheOneOnScreenAndStaysItsOwnTime) {
    ToastHelper::show(&window, ToastConfig::warning(), QStringLiteral("first message"),
                      QStringLiteral("First"));
    clock.advance(1s);
    ToastHelper::showSuccess(&window, QStringLiteral("second message"), QStringLiteral("Second"));
    ASSERT_EQ(visibleToasts(window).size(), 1);
    EXPECT_EQ(visibleToasts(window).front()->title(), QStringLiteral("Second"));

    clock.advance(1999ms);
    EXPECT_EQ(ToastHelper::current(), visibleToasts(window).value(0));
    clock.advance(1ms + 200ms);  // display time, then the fade-out
    EXPECT_EQ(ToastHelper::current(), nullptr);
    EXPECT_TRUE(visibleToasts(window).isEmpty());
}

TEST_F(FeedbackTest, DismissWithoutAToastDoesNothing) {
    ToastHelper::dismiss();
    EXPECT_EQ(ToastHelper::current(), nullptr);
    EXPECT_TRUE(visibleToasts(window).isEmpty());
}

TEST_F(FeedbackTest, ToastKindsGiveTheirIconColourAndTime) {
    struct Row {
        ToastConfig config;
        QString icon;
        QColor foreground;
        std::chrono::milliseconds duration;
        QColor fill;
    };
    // The last two rows are built from a type, a time and a fill, with no foreground given, so the
    // expected colour has to follow from the type. Warnings, errors and info share one icon and
    // differ in that colour.
    const QList<Row> rows = {
        {ToastConfig::success(), QStringLiteral("✅"), QColor(0x4C, 0xAF, 0x50), 2s,
         QColor(0x25, 0x25, 0x25)},
        {ToastConfig::shortWarning(), QStringLiteral("⚠"), QColor(0xDB, 0xFF, 0x00), 3s,
         QColor(0x25, 0x25, 0x25)},
        {ToastConfig::warning(), QStringLiteral("⚠"), QColor(0xDB, 0xFF, 0x00), 5s,
         QColor(0x25, 0x25, 0x25)},
        {ToastConfig::mutedWarning(), QStringLiteral("⚠"), QColor(0xDB, 0xFF, 0x00), 5s,
         QColor(0x9D, 0x9D, 0x9C)},
        {{ToastType::error, 4s, Qt::black},
         QStringLiteral("⚠"),
         QColor(0xF4, 0x43, 0x36),
         4s,
         Qt::black},
        {{ToastType::info, 4s, Qt::black},
         QStringLiteral("⚠"),
         QColor(0x21, 0x96, 0xF3),
         4s,
         Qt::black},
    };
    for (const Row& row : rows) {
        // No time passes between the rounds, so each new toast replaces the previous one and
        // current() must already be the new one.
        ToastHelper::show(&window, row.config, QStringLiteral("m"), QStringLiteral("t"));
        ToastView* toast = ToastHelper::current();
        ASSERT_NE(toast, nullptr);
        EXPECT_EQ(toast->icon(), row.icon);
        EXPECT_EQ(row.config.effectiveForegroundColor(), row.foreground);
        EXPECT_EQ(row.config.duration, row.duration);
        EXPECT_EQ(row.config.primaryColor, row.fill);
    }
}

TEST_F(FeedbackTest, TheToastSitsInTheTopRightCornerAndTakesNoClicks) {
    // The button covers x 1200 to 1389 and y 10 to 69, in the corner where the toast appears.
    auto* button = new QPushButton(&window);
    button->setGeometry(1200, 10, 190, 60);
    button->show();
    QSignalSpy clicks(button, &QPushButton::clicked);
    ToastHelper::showSuccess(&window, QStringLiteral("saved"), QStringLiteral("Done"));
    ToastView* toast = ToastHelper::current();
    EXPECT_GT(toast->geometry().left(), 1000);
    EXPECT_LT(toast->geometry().top(), 20);
    // right() is the last column inside the toast, so in a window 1400 wide it may be at most
    // 1390.
    EXPECT_GE(window.width() - toast->geometry().right(), 10);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(FeedbackTest, ShowingTwiceKeepsOneOverlayWithTheFirstText) {
    LoadingIndicator indicator;
    EXPECT_TRUE(indicator.show(&window, QStringLiteral("Saving")));
    // The second call still returns true, as an overlay is showing, but its text is dropped.
    EXPECT_TRUE(indicator.show(&window, QStringLiteral("Other")));
    ASSERT_EQ(visibleOverlays(window).size(), 1);
    EXPECT_EQ(visibleOverlays(window).front()->text(), QStringLiteral("Saving"));
    indicator.hide();
    EXPECT_TRUE(visibleOverlays(window).isEmpty());
    EXPECT_FALSE(indicator.isShowing());
    // Hiding again with nothing shown must be harmless and must not keep the indicator from being
    // shown once more.
    indicator.hide();
    EXPECT_TRUE(indicator.show(&window));
    EXPECT_EQ(visibleOverlays(window).size(), 1);
}

TEST_F(FeedbackTest, OverlaysOfTwoOperationsStackAndEachHidesItsOwn) {
    LoadingIndicator first;
    LoadingIndicator second;
    first.show(&window, QStringLiteral("one"));
    second.show(&window, QStringLiteral("two"));
    const QList<LoadingOverlayView*> shown = visibleOverlays(window);
    ASSERT_EQ(shown.size(), 2);
    const QObjectList& stack = window.children();
    // Qt draws later siblings on top, so the higher index means the second overlay covers the
    // first.
    EXPECT_LT(stack.indexOf(first.overlay()), stack.indexOf(second.overlay()));
    first.hide();
    ASSERT_EQ(visibleOverlays(window).size(), 1);
    EXPECT_EQ(visibleOverlays(window).front()->text(), QStringLiteral("two"));
}

TEST_F(FeedbackTest, TextOptions) {
    LoadingIndicator spinnerOnly;
    // With false as the last argument the given text is left out and just the spinner remains.
    spinnerOnly.show(&window, QStringLiteral("hidden"), false);
    EXPECT_EQ(spinnerOnly.overlay()->text(), QString());
    spinnerOnly.hide();

    LoadingIndicator byDefault;
    byDefault.show(&window);
    // Without a text the overlay takes the translated "loading" entry, so the test holds in
    // whichever language is active.
    EXPECT_EQ(byDefault.overlay()->text(), l10n::text(QStringLiteral("loading")));
}

TEST_F(FeedbackTest, AnOperationThatFailsStillHidesItsOverlay) {
    auto operation = [this] {
        LoadingIndicator indicator;
        indicator.show(&window, QStringLiteral("working"));
        throw std::runtime_error("failed");
    };
    // The exception leaves the lambda while the overlay is up, and no hide() is called. Unwinding
    // destroys the indicator, and its destructor has to remove the overlay from view.
    EXPECT_THROW(operation(), std::runtime_error);
    EXPECT_TRUE(visibleOverlays(window).isEmpty());
}

TEST_F(FeedbackTest, TheOverlayBlocksTheWindowBehindIt) {
    auto* button = new QPushButton(QStringLiteral("behind"), &window);
    button->setGeometry(10, 10, 100, 30);
    button->show();
    QSignalSpy clicks(button, &QPushButton::clicked);
    {
        // The inner block sets how long the overlay lasts: it goes when the indicator is destroyed
        // at the closing brace.
        LoadingIndicator indicator;
        indicator.show(&window);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(clicks.count(), 0);
    }
    TestClock::settle();
    QTest::mouseClick(button, Qt::LeftButton);
    // The spy counts over the whole test, so 1 means that the second click alone got through.
    EXPECT_EQ(clicks.count(), 1);
}

// The call takes no window and looks for the page itself. With no navigator added it must return
// false and leave nothing showing, even though a plain window is open.
TEST_F(FeedbackTest, ShowWithGetNeedsTheApplicationsPage) {
    LoadingIndicator indicator;
    EXPECT_FALSE(indicator.showWithGet(QStringLiteral("exiting")));
    EXPECT_FALSE(indicator.isShowing());
}

TEST_F(FeedbackTest, ShowWithGetUsesTheNavigatorsPage) {
    // The window is already visible, so the navigator added to it needs its own show().
    testing_support::addNavigator(window)->show();
    LoadingIndicator indicator;
    EXPECT_TRUE(indicator.showWithGet(QStringLiteral("exiting")));
    ASSERT_EQ(visibleOverlays(window).size(), 1);
    EXPECT_EQ(visibleOverlays(window).front()->text(), QStringLiteral("exiting"));
}

}  // namespace
