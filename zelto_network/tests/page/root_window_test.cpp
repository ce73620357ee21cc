#include "controllers/system_tray_manager.h"
#include "page/index/my_app.h"
#include "page/index/splash_progress.h"
#include "page/index/splash_screen.h"

#include "common/test_clock.h"
#include "utils/registry.h"
#include "widgets/app_navigator.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

class RootWindowTest : public ::testing::Test {
protected:
    void SetUp() override { Registry::instance().clear(); }
    void TearDown() override { Registry::instance().clear(); }
    TestClock clock;
};

TEST_F(RootWindowTest, TheWindowIsFixedAtItsSizeAndTitled) {
    MyApp app({});
    app.show();
    EXPECT_EQ(app.size(), QSize(1400, 788));
    EXPECT_EQ(app.minimumSize(), QSize(1400, 788));
    EXPECT_EQ(app.maximumSize(), QSize(1400, 788));
    EXPECT_EQ(app.windowTitle(), QStringLiteral("Zelto Network"));
    app.resize(800, 600);
    EXPECT_EQ(app.size(), QSize(1400, 788));
}

TEST_F(RootWindowTest, TheWindowIsCentredOnTheScreen) {
    MyApp app({});
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    const QRectF area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRectF frame = app.frameGeometry();
    // Within the pixel that whole coordinates leave.
    EXPECT_LE(std::abs(frame.center().x() - area.center().x()), 1.0) << frame.x();
    EXPECT_LE(std::abs(frame.center().y() - area.center().y()), 1.0) << frame.y();
}

TEST_F(RootWindowTest, TheCloseButtonOnlyHidesTheWindowOnceStarted) {
    int exits = 0;
    MyApp app({[] { return new QWidget; }, [&] { ++exits; }});
    app.initState();
    app.show();
    EXPECT_FALSE(app.close());
    EXPECT_FALSE(app.isVisible());
    EXPECT_EQ(exits, 0);
    app.trayManager()->handleActivation(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(app.isVisible());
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
    for (const Row& row :
         {Row{0, true, false, "0%"}, Row{0.42, true, true, "42%"}, Row{1, false, true, "100%"}}) {
        SCOPED_TRACE(row.text);
        splash.setProgress(row.progress);
        EXPECT_EQ(splash.downloadLabel()->isVisible(), row.label);
        EXPECT_EQ(splash.percentLabel()->isVisible(), row.percent);
        EXPECT_EQ(splash.percentLabel()->text(), QString::fromLatin1(row.text));
    }
}

TEST_F(RootWindowTest, TheSplashStartsHiddenDownloadAndOnlySpinner) {
    SplashScreen splash({}, {});
    splash.show();
    EXPECT_FALSE(splash.isDownloading());
    EXPECT_FALSE(splash.downloadLabel()->isVisible());
    EXPECT_FALSE(splash.percentLabel()->isVisible());
}

TEST_F(RootWindowTest, TheSplashGivesWayWhenThePhaseEndsAndIgnoresLateProgress) {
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

    splashProgressCallback()(0.5);
    EXPECT_EQ(splash->percentLabel()->text(), QStringLiteral("50%"));

    phaseEnd->start(std::chrono::milliseconds(0), false);
    clock.advance(std::chrono::milliseconds(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell != nullptr; }, 2000));
    EXPECT_EQ(app.navigator()->currentWidget(), shell);
    EXPECT_EQ(app.navigator()->count(), 1);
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
    EXPECT_EQ(qobject_cast<SplashScreen*>(app.navigator()->currentWidget()), nullptr);
    app.show();
    TestClock::settle();
    EXPECT_EQ(phases, 1);
}

}  // namespace
