/*
 * Follows the root window from the first start-up phase through the splash to the shell, with its
 * size, its place on the screen and its closing. initState() is the turning point: before it a
 * start-up page is shown and a close is only remembered, after it the tray icon exists and a close
 * hides the window. Each MyApp is given a builder for its first view and a callback for the exit.
 * The splash is given the second phase as a task and a builder for the view that replaces it, so a
 * test can observe the phase or hold it open.
 */
#include "controllers/system_tray_manager.h"
#include "page/index/app_start.h"
#include "page/index/my_app.h"
#include "page/index/splash_progress.h"
#include "page/index/splash_screen.h"
#include "page/index/start_up_page.h"

#include "common/test_clock.h"
#include "l10n/translation.h"
#include "support/run_task.h"
#include "utils/registry.h"
#include "widgets/app_navigator.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

namespace {

// The windows are locals of the tests, so they are gone before TearDown empties the registry.
class RootWindowTest : public ::testing::Test {
protected:
    void SetUp() override { Registry::instance().clear(); }
    void TearDown() override { Registry::instance().clear(); }
    TestClock clock;
};

TEST_F(RootWindowTest, TheWindowIsFixedAtItsSizeAndTitled) {
    // Empty callbacks are enough here, because the view is never started with initState().
    MyApp app({});
    app.show();
    EXPECT_EQ(app.size(), QSize(1400, 788));
    EXPECT_EQ(app.minimumSize(), QSize(1400, 788));
    EXPECT_EQ(app.maximumSize(), QSize(1400, 788));
    EXPECT_EQ(app.windowTitle(), QStringLiteral("Zelto Network"));
    // Minimum and maximum size are equal, so a request for another size has no effect.
    app.resize(800, 600);
    EXPECT_EQ(app.size(), QSize(1400, 788));
}

// The frame, its caption included, is what is centred: a client area centred instead
// would sit a caption's height low.
TEST_F(RootWindowTest, TheWindowsFrameIsCentredInTheScreensFreeArea) {
    struct Row {
        QRect available;
        QMargins frame;  // the platform's frame around the client area
        QPoint position;
    };
    const Row rows[] = {
        {QRect(0, 0, 1920, 1040), QMargins(0, 0, 0, 0), QPoint(260, 126)},
        {QRect(0, 0, 1920, 1040), QMargins(8, 31, 8, 8), QPoint(252, 106)},
        {QRect(1920, 40, 2560, 1400), QMargins(1, 30, 1, 1), QPoint(2499, 330)},
    };
    for (const Row& row : rows) {
        // Second row: the frame measures 1400 + 8 + 8 = 1416 by 788 + 31 + 8 = 827. Centred in
        // 1920 by 1040 this gives x = 504 / 2 = 252 and y = 213 / 2, cut to 106. The third row
        // adds the screen's own origin: 1920 + 579 = 2499 and 40 + 290 = 330.
        const QSize frameSize = QSize(MyApp::kWidth, MyApp::kHeight).grownBy(row.frame);
        const QPoint position = MyApp::centredFramePosition(row.available, frameSize);
        EXPECT_EQ(position, row.position);
        EXPECT_EQ(QRect(position, frameSize).center(), row.available.center());
    }
    MyApp app({});
    app.show();
    EXPECT_EQ(app.frameGeometry().center(), app.screen()->availableGeometry().center());
}

// Whatever the first start-up phase does, the view starts: splash, tray, close held.
TEST_F(RootWindowTest, TheViewStartsAfterAFirstPhaseThatFailedOrThrew) {
    enum class Ends { reports, throwsStd, throwsOther };
    for (const Ends ends : {Ends::reports, Ends::throwsStd, Ends::throwsOther}) {
        SCOPED_TRACE(static_cast<int>(ends));
        MyApp app({[] { return new QWidget; }, {}});
        // The co_return makes this a coroutine, so the exceptions belong to the task and reach
        // whoever awaits it, not the line that calls phase().
        auto phase = [](Ends how) -> QCoro::Task<QString> {
            if (how == Ends::throwsStd) throw std::runtime_error("phase broke");
            // An int is no std::exception, so a handler for that type alone would let it through.
            if (how == Ends::throwsOther) throw 42;
            co_return QStringLiteral("init sp error: store unreadable");
        };
        testing_support::runTask(startAfterFirstPhase(app, phase(ends)));
        EXPECT_NE(app.navigator()->currentWidget(), nullptr);
        EXPECT_NE(app.trayManager(), nullptr);
        EXPECT_TRUE(app.isClosePrevented());
    }
}

// The tray and the close interception are there before the second phase runs.
TEST_F(RootWindowTest, TheRootViewSetsUpTrayAndCloseBeforeTheSplashRunsThePhase) {
    // Both flags begin as false, so the test also fails if the phase never runs.
    bool trayAtPhase = false;
    bool closeHeldAtPhase = false;
    MyApp* root = nullptr;
    MyApp app({[&] {
                   return new SplashScreen(
                       [&]() -> QCoro::Task<> {
                           trayAtPhase = root->trayManager() != nullptr;
                           closeHeldAtPhase = root->isClosePrevented();
                           co_return;
                       },
                       [] { return new QWidget; });
               },
               {}});
    // Needed before initState(), which leads to the phase that reads `root`. The lambdas cannot
    // get the pointer earlier, as they are made while the window itself is being constructed.
    root = &app;
    app.initState();
    TestClock::settle();
    EXPECT_TRUE(trayAtPhase);
    EXPECT_TRUE(closeHeldAtPhase);
}

TEST_F(RootWindowTest, TheCloseButtonOnlyHidesTheWindowOnceStarted) {
    int exits = 0;
    MyApp app({[] { return new QWidget; }, [&] { ++exits; }});
    app.initState();
    app.show();
    // close() returns false because the window refuses the close event; it is hidden instead, and
    // the exit callback is not called.
    EXPECT_FALSE(app.close());
    EXPECT_FALSE(app.isVisible());
    EXPECT_EQ(exits, 0);
    app.trayManager()->handleActivation(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(app.isVisible());
}

// Closed during the first phase, the window stays until the tray icon exists, then hides
// to it: never a process without a window and without an icon.
TEST_F(RootWindowTest, ACloseBeforeTheStartHidesTheWindowOnceTheTrayIsThere) {
    MyApp app({[] { return new QWidget; }, {}});
    app.show();
    EXPECT_FALSE(app.close());
    EXPECT_TRUE(app.isVisible());
    // The close refused above is carried out here, as soon as there is a tray icon to bring the
    // window back. From then on a close hides it at once, as the end of the test shows.
    app.initState();
    EXPECT_FALSE(app.isVisible());
    app.trayManager()->handleActivation(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(app.isVisible());
    EXPECT_FALSE(app.close());
    EXPECT_FALSE(app.isVisible());
}

// The first phase can take minutes (the work folder is copied on a first run): meanwhile
// the window says what it waits for, in both languages as none is chosen yet, and a close
// asked for says that the window hides once start-up is done. The splash replaces it.
TEST_F(RootWindowTest, DuringTheFirstPhaseTheWindowSaysWhatItWaitsFor) {
    MyApp app({[] { return new QWidget; }, {}});
    app.show();
    StartUpPage* page = app.startUpPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(app.navigator()->currentWidget(), page);
    // One line for each language, Chinese first and then English.
    const QStringList waiting = page->waitingLabel()->text().split(QLatin1Char('\n'));
    ASSERT_EQ(waiting.size(), 2);
    EXPECT_TRUE(waiting[0].contains(QStringLiteral("首次启动"))) << waiting[0].toStdString();
    EXPECT_TRUE(waiting[1].contains(QStringLiteral("first start"))) << waiting[1].toStdString();
    EXPECT_FALSE(page->closeLabel()->isVisible());

    EXPECT_FALSE(app.close());
    EXPECT_TRUE(app.isVisible());
    EXPECT_TRUE(page->closeLabel()->isVisible());
    EXPECT_EQ(page->closeLabel()->text().split(QLatin1Char('\n')).size(), 2);

    app.initState();
    // An object given to deleteLater() goes only when its event is delivered. Delivering those
    // events here removes the start-up page without running an event loop, so startUpPage() can be
    // checked for null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(app.startUpPage(), nullptr);
    EXPECT_EQ(app.navigator()->count(), 1);
}

TEST_F(RootWindowTest, SplashShowsTheDownloadOnlyWhileItRuns) {
    struct Row {
        double progress;
        bool label;
        bool percent;
        const char* text;
    };
    SplashScreen splash({}, {});
    splash.show();
    // One splash goes through all rows in order. At 0 the label is shown and the percentage is set
    // but hidden; at 0.42 both show; at 1 the label goes and "100%" stays.
    for (const Row& row :
         {Row{0, true, false, "0%"}, Row{0.42, true, true, "42%"}, Row{1, false, true, "100%"}}) {
        SCOPED_TRACE(row.text);
        splash.setProgress(row.progress);
        EXPECT_EQ(splash.downloadLabel()->isVisible(), row.label);
        EXPECT_EQ(splash.percentLabel()->isVisible(), row.percent);
        EXPECT_EQ(splash.percentLabel()->text(), QString::fromLatin1(row.text));
    }
}

TEST_F(RootWindowTest, TheSplashsDownloadLabelFollowsALanguageSwitch) {
    Translation& translation = Translation::instance();
    // Loading returns its error text, so an empty string means success.
    ASSERT_TRUE(testing_support::runTask(translation.loadTranslations()).isEmpty());
    translation.useLocale(AppLocale::enUS());
    SplashScreen splash({}, {});
    splash.show();
    splash.setProgress(0.3);
    EXPECT_EQ(splash.downloadLabel()->text(),
              QStringLiteral("Downloading resources, please wait…"));
    // No progress is reported after the switch, so the new text comes from the language change
    // alone.
    translation.useLocale(AppLocale::zhCN());
    EXPECT_EQ(splash.downloadLabel()->text(), QStringLiteral("正在下载资源，请稍候…"));
    EXPECT_TRUE(splash.downloadLabel()->isVisible());
    // The translation is shared by the whole process; English is put back for the tests that
    // follow.
    translation.useLocale(AppLocale::enUS());
}

// A splash without any report differs from one at progress 0, which already shows the download
// label.
TEST_F(RootWindowTest, TheSplashStartsHiddenDownloadAndOnlySpinner) {
    SplashScreen splash({}, {});
    splash.show();
    EXPECT_FALSE(splash.isDownloading());
    EXPECT_FALSE(splash.downloadLabel()->isVisible());
    EXPECT_FALSE(splash.percentLabel()->isVisible());
}

TEST_F(RootWindowTest, TheSplashGivesWayWhenThePhaseEndsAndIgnoresLateProgress) {
    // Declared before the window, so that it outlives the phase that waits for its signal.
    const std::unique_ptr<ClockTimer> phaseEnd = clock.createTimer();
    QWidget* shell = nullptr;
    MyApp app(
        {[&] {
             return new SplashScreen(
                 [&]() -> QCoro::Task<> { co_await qCoro(phaseEnd.get(), &ClockTimer::timeout); },
                 [&] {
                     shell = new QWidget;
                     return shell;
                 });
         },
         {}});
    app.initState();
    app.show();
    TestClock::settle();
    auto* splash = qobject_cast<SplashScreen*>(app.navigator()->currentWidget());
    ASSERT_NE(splash, nullptr);

    // The callback is given no splash, so it has to find the one on show by itself; the percentage
    // proves that it did.
    splashProgressCallback()(0.5);
    EXPECT_EQ(splash->percentLabel()->text(), QStringLiteral("50%"));

    // The timer is due at once but fires only when the clock is moved, even by zero. That ends the
    // phase at a moment the test chooses.
    phaseEnd->start(std::chrono::milliseconds(0), false);
    clock.advance(std::chrono::milliseconds(0));
    // The phase goes on through the event loop, so the builder's call is waited for in real time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell != nullptr; }, 2000));
    EXPECT_EQ(app.navigator()->currentWidget(), shell);
    EXPECT_EQ(app.navigator()->count(), 1);
    // Lets the work left over from the exchange run before the late report is made.
    TestClock::settle();
    splashProgressCallback()(0.7);  // the splash is gone: nothing happens
    EXPECT_EQ(app.navigator()->currentWidget(), shell);
}

TEST_F(RootWindowTest, TheSecondPhaseStartsWithTheRootViewEvenWhileTheWindowIsHidden) {
    int phases = 0;
    MyApp app({[&] {
                   return new SplashScreen(
                       [&]() -> QCoro::Task<> {
                           ++phases;
                           co_return;
                       },
                       [] { return new QWidget; });
               },
               {}});
    // Closed to the tray before the root view started: never shown.
    app.initState();
    TestClock::settle();
    EXPECT_FALSE(app.isVisible());
    EXPECT_EQ(phases, 1);
    // The splash has given way although no window was ever visible, so the start does not depend
    // on a first paint.
    EXPECT_EQ(qobject_cast<SplashScreen*>(app.navigator()->currentWidget()), nullptr);
    // Showing the window later must not start the phase again.
    app.show();
    TestClock::settle();
    EXPECT_EQ(phases, 1);
}

}  // namespace
