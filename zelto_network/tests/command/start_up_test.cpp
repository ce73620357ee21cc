#include "command/launch_after_command.h"
#include "command/launch_before_command.h"

#include "common/test_clock.h"
#include "page/index/app_start.h"
#include "page/index/my_app.h"
#include "page/index/splash_screen.h"
#include "services/app_controller.h"
#include "services/global_service.h"
#include "services/notice_controller.h"
#include "services/storage_stand_in.h"
#include "support/api_stand_in.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/task_probe.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"
#include "widgets/app_navigator.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// The client's start against the stand-ins of the maker's servers and of the storage
// library: the first phase, the root view with the splash running the second phase and
// showing the agent download, the page after the splash, and the main loop's first tick,
// which finds every controller it calls.
TEST(StartUp, BothPhasesRunAndTheMainLoopFindsItsControllers) {
    // The registry is shared by the whole process. An entry left by an earlier test could satisfy
    // the lookups below even if this start registered nothing.
    Registry::instance().clear();
    TestClock clock;
    ApiStandIn api;
    LogCapture logs;
    TrevasnStandIn library(api.folders().install());
    library.setRules({{"state",
                       {{"code", 0},
                        {"msg", "success"},
                        {"data", {{"running", true}, {"online", true}, {"errMsg", ""}}}}},
                      {"daemon", {{"nodeId", ""}}}});
    // The first phase reads the servers' addresses from the install folder and opens the
    // preference store itself.
    TempFolders::writeFile(api.folders().install(), QStringLiteral("assets/configs/config.toml"),
                           ApiStandIn::configText(api.base()).toUtf8());
    PreferencesHelper::close();

    // Both variables are written from lambdas that the window holds by reference, so they stand
    // outside its block and outlive it. The -1 stays when the builder of the next page never runs,
    // which then fails the comparison with 1.0.
    SplashScreen* splash = nullptr;
    double shownAtTheEnd = -1;
    {
        MyApp window({[&] {
                          splash = new SplashScreen(LaunchAfterCommand::setUp, [&]() -> QWidget* {
                              shownAtTheEnd = splash->progress();
                              auto* shell = new QWidget;
                              shell->setObjectName(QStringLiteral("Shell"));
                              return shell;
                          });
                          return splash;
                      },
                      {}});
        window.show();
        // This waits for the first phase only. The second one runs from the splash, so its end is
        // seen by polling for the page named Shell.
        runTask(startNodeClient(window));
        ASSERT_TRUE(waitUntil([&] {
            QWidget* page = window.navigator()->currentWidget();
            return page && page->objectName() == QLatin1String("Shell");
        }));
        EXPECT_EQ(shownAtTheEnd, 1.0) << "the agent archive was downloaded with the splash up";

        const QStringList t3 = logs.messages(QStringLiteral("t3"));
        // Exactly one entry per phase is required, and it is asserted because first() on an empty
        // list is undefined.
        ASSERT_EQ(t3.filter(QStringLiteral("[BeforeCommand]")).size(), 1);
        ASSERT_EQ(t3.filter(QStringLiteral("[AfterCommand]")).size(), 1);
        const QString before = t3.filter(QStringLiteral("[BeforeCommand]")).first();
        const QString after = t3.filter(QStringLiteral("[AfterCommand]")).first();
        EXPECT_TRUE(before.contains(QStringLiteral("init controller complete")))
            << before.toStdString();
        for (const char* line :
             {"fetchMd5Checksum :", "oidMd5=null", "downloadAgent :", "Execution completed"})
            EXPECT_TRUE(after.contains(QString::fromUtf8(line))) << line << "\n"
                                                                 << after.toStdString();
        EXPECT_FALSE(after.contains(QStringLiteral("error"))) << after.toStdString();

        Registry& registry = Registry::instance();
        ASSERT_NE(AppController::registered(), nullptr);
        EXPECT_TRUE(registry.isRegistered<NoticeControllerPort>());
        GlobalService* global = registry.find<GlobalService>();
        ASSERT_NE(global, nullptr);

        // The loop is started by hand and its clock moved by five seconds, so the first tick comes
        // without a real wait of that length. One request for the app version shows that it ran.
        global->start();
        clock.advance(5s);
        ASSERT_TRUE(waitUntil([&] {
            return api.server().requestsTo(QStringLiteral("/api/v2/app_version")).size() == 1;
        }));
        // A missing message proves something only once pending work is done, so the queue settles
        // before the log is searched.
        TestClock::settle();
        EXPECT_FALSE(logs.contains(QStringLiteral("not registered")));
        // The loop found the registered controllers and made none of its own.
        EXPECT_EQ(AppController::registered(), registry.find<AppControllerPort>());
        EXPECT_NE(NoticeController::registered(), nullptr);
    }
    // Work that is still queued, here or on the library's worker, finishes before the registry is
    // emptied and cannot look into a cleared one.
    TestClock::settle();
    testing_support::libraryIdle(testing_support::libraryWorker());
    Registry::instance().clear();
}

}  // namespace
