#include "command/launch_after_command.h"

#include "common/test_clock.h"
#include "config/app_config.h"
#include "page/index/my_app.h"
#include "page/index/splash_progress.h"
#include "page/index/splash_screen.h"
#include "page/setting/setting_controller.h"
#include "services/agent_controller.h"
#include "services/daemon_service.h"
#include "services/global_service.h"
#include "services/miner_controller.h"
#include "services/notice_controller.h"
#include "support/api_stand_in.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/task_probe.h"
#include "utils/md5.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"
#include "widgets/app_navigator.h"
#include "widgets/env_check/env_controller.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// These paths count requests and script replies, so they must match what the client asks for
// exactly. A mistyped one would make a row that expects 0 requests pass for the wrong reason.
const QString kArchive = QStringLiteral("/test4/latest/agent-windows.zip");
const QString kArchiveMd5 = QStringLiteral("/test4/latest/agent-windows.zip.md5");
const QString kGitbook = QStringLiteral("/api/v1/url/gitbook");
const QString kPsTools = QStringLiteral("/files/PSTools.zip");

class SecondPhaseTest : public ::testing::Test {
public:
    TestClock clock;
    ApiStandIn api;
    LogCapture logs;
    QList<double> progress;

    // The Registry outlives a test, so it is emptied first. DaemonService goes in under
    // DaemonServicePort, the same key by which later rows remove it.
    void SetUp() override {
        Registry::instance().clear();
        Registry::instance().put(std::make_unique<GlobalService>());
        Registry::instance().put<DaemonServicePort>(std::make_unique<DaemonService>());
        splashProgressCallback() = [this](double value) { progress << value; };
    }
    // The callback holds this fixture's address, so it is dropped before anything else and no late
    // progress value can reach a destroyed list.
    void TearDown() override {
        splashProgressCallback() = nullptr;
        TestClock::settle();
        Registry::instance().clear();
    }

    // Returns when the phase's own task is over. The PSTools download is not awaited by the phase,
    // so a test that needs those files must wait for them itself.
    void runPhase() {
        runTask(LaunchAfterCommand::setUp());
        TestClock::settle();
    }
    // Computed from the bytes the server hands out, so the expected checksum follows the archive
    // if its content changes.
    QString serverMd5() { return md5::ofBytes(api.server().agentArchive()); }
    QStringList records() const {
        return logs.messages(QStringLiteral("t3")).filter(QStringLiteral("[AfterCommand]"));
    }
    // With no record this gives an empty string, so a text check fails normally instead of reading
    // past the list.
    QString record() const { return records().value(0); }
    qsizetype requestsTo(const QString& path) { return api.server().requestsTo(path).size(); }
};

TEST_F(SecondPhaseTest, RegistersTheControllersLazilyAndLogsItsNotesOnce) {
    runPhase();
    Registry& registry = Registry::instance();
    // Asked before the lookups below, so it sees the registration just as the phase left it.
    EXPECT_TRUE(registry.isRegistered<NoticeControllerPort>());
    EXPECT_NE(NoticeController::registered(), nullptr);
    EXPECT_NE(registry.find<MinerController>(), nullptr);
    EXPECT_NE(registry.find<SettingController>(), nullptr);
    EXPECT_NE(registry.find<AgentController>(), nullptr);
    EXPECT_NE(registry.find<EnvController>(), nullptr);

    ASSERT_EQ(records().size(), 1);
    // "oidMd5=null" stands for no checksum stored from an earlier run, which is why the archive is
    // downloaded here. The spelling is that of the logged text.
    for (const QString& line : QStringList{
             QStringLiteral("fetchMd5Checksum :") + serverMd5(), QStringLiteral("oidMd5=null"),
             QStringLiteral("downloadAgent :DownloadResult(filePath: "),
             QStringLiteral("Execution completed")}) {
        EXPECT_TRUE(record().contains(line)) << line.toStdString() << "\n"
                                             << record().toStdString();
    }
    EXPECT_FALSE(record().contains(QStringLiteral("error"))) << record().toStdString();
    // A phase that reaches its end moves its notes into the record and leaves the buffer empty.
    EXPECT_EQ(LaunchAfterCommand::logBuffer(), QString());

    EXPECT_EQ(AppConfig::chineseDocsBase(), QStringLiteral("https://docs.zelto.example/zh"));
    EXPECT_TRUE(QFile::exists(QDir(api.workFolder()).filePath(QStringLiteral("agent.exe"))));
    // Started without waiting: the tools arrive after the phase.
    EXPECT_TRUE(waitUntil([&] {
        return QFile::exists(QDir(api.workFolder()).filePath(QStringLiteral("PSTools/PsExec.exe")));
    }));
    EXPECT_EQ(requestsTo(kPsTools), 1);
}

// The server's checksum text is compared with the "md5" preference, and only a difference leads to
// a download. With "0123" stored, the texts differ, so one archive request is expected and
// progress must finish at 1.0. Each row sets or removes the preference itself and so does not
// depend on what the row before it stored.
TEST_F(SecondPhaseTest, TheAgentArchiveFollowsTheServersMd5Text) {
    struct Row {
        const char* what;
        std::function<void(SecondPhaseTest&)> arrange;
        qsizetype downloads;
        bool progressShown;
        bool phaseEnds;  // no documentation base, no record
    };
    const std::vector<Row> rows{
        {"equal to the archive last taken: nothing is downloaded",
         [](SecondPhaseTest& t) {
             PreferencesHelper::setString(QStringLiteral("md5"), t.serverMd5());
         },
         0, false, false},
        {"no archive taken yet: it is downloaded with progress",
         [](SecondPhaseTest&) { PreferencesHelper::remove(QStringLiteral("md5")); }, 1, true,
         false},
        {"another archive taken: it is downloaded with progress",
         [](SecondPhaseTest&) {
             PreferencesHelper::setString(QStringLiteral("md5"), QStringLiteral("0123"));
         },
         1, true, false},
        {"the text cannot be fetched: the phase ends",
         [](SecondPhaseTest& t) {
             // With nothing stored, a fetched checksum would lead to a download, as in the second
             // row. Zero downloads here therefore come from the failed fetch and not from a match.
             PreferencesHelper::remove(QStringLiteral("md5"));
             t.api.server().setReply(kArchiveMd5, {404, {}, "not here"}, 1);
         },
         0, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Logs, progress and requests add up over the fixture's life. Clearing them makes the
        // counts below belong to this row alone.
        logs.clear();
        progress.clear();
        api.server().clearRequests();
        row.arrange(*this);
        runPhase();
        EXPECT_EQ(requestsTo(kArchive), row.downloads);
        EXPECT_EQ(!progress.isEmpty(), row.progressShown);
        if (row.progressShown) {
            EXPECT_EQ(progress.last(), 1.0);
        }
        // The documentation request comes after the checksum step, so its absence shows that the
        // phase stopped there.
        EXPECT_EQ(requestsTo(kGitbook), row.phaseEnds ? 0 : 1);
        EXPECT_EQ(records().size(), row.phaseEnds ? 0 : 1);
        if (row.phaseEnds) {
            // A phase that ends early writes no record, so its note is still in the buffer and is
            // looked for there.
            EXPECT_TRUE(LaunchAfterCommand::logBuffer().contains(
                QStringLiteral("fetchMd5Checksum :Pavix error")))
                << LaunchAfterCommand::logBuffer().toStdString();
        }
    }
}

// Each row breaks one thing and lists the notes it must cause, while the record must still close
// with "Execution completed". Removing GlobalService, for example, yields three notes, because the
// notice, agent and environment steps each report it missing. Notes ending in "error : " match
// only the start, leaving the error's own text open.
TEST_F(SecondPhaseTest, EachStepsFailureStaysInItsGuard) {
    struct Row {
        const char* what;
        std::function<void(SecondPhaseTest&)> arrange;
        QStringList notes;
    };
    const std::vector<Row> rows{
        {"no run state",
         [](SecondPhaseTest&) { Registry::instance().remove<GlobalService>(); },
         {QStringLiteral("init notice error : GlobalService is not registered"),
          QStringLiteral("init agent  error : GlobalService is not registered"),
          QStringLiteral("init env error : GlobalService is not registered")}},
        {"no storage node service",
         [](SecondPhaseTest&) { Registry::instance().remove<DaemonServicePort>(); },
         {QStringLiteral(
             "daemon service init  error : the storage node service is not registered")}},
        {"no work folder",
         [](SecondPhaseTest& t) { QDir(t.api.workFolder()).removeRecursively(); },
         {QStringLiteral("down VmName  error : "), QStringLiteral("down pstools  error : "),
          QStringLiteral("download Agent  error : ")}},
        {"a broken archive transfer",
         [](SecondPhaseTest& t) { t.api.server().truncate(kArchive, 1); },
         {QStringLiteral("download Agent  error : ")}},
        {"no documentation base",
         [](SecondPhaseTest& t) {
             t.api.server().setReply(kGitbook, {500, {}, "down"}, 1);
         },
         {QStringLiteral("set gitbook error: ")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        logs.clear();
        // Earlier rows remove services and delete the work folder, so both are rebuilt. Dropping
        // the stored checksum makes the archive due again, without which the broken transfer would
        // never be tried.
        Registry::instance().clear();
        Registry::instance().put(std::make_unique<GlobalService>());
        Registry::instance().put<DaemonServicePort>(std::make_unique<DaemonService>());
        PreferencesHelper::remove(QStringLiteral("md5"));
        QDir().mkpath(api.workFolder());
        // Must follow the rebuilding above, which would otherwise undo the damage this row sets
        // up.
        row.arrange(*this);
        runPhase();
        ASSERT_EQ(records().size(), 1) << "the phase goes on to its end";
        for (const QString& line : row.notes) {
            EXPECT_TRUE(record().contains(line)) << line.toStdString() << "\n"
                                                 << record().toStdString();
        }
        EXPECT_TRUE(record().contains(QStringLiteral("Execution completed")));
    }
}

TEST_F(SecondPhaseTest, TheWindowOpensAfterFailedStepsAndTheSplashShowsTheDownload) {
    Registry::instance().remove<GlobalService>();
    Registry::instance().remove<DaemonServicePort>();
    api.server().setReply(kGitbook, {500, {}, "down"}, 1);
    // Captured by reference because the first lambda fills it and the second reads it later, once
    // the phase is over.
    SplashScreen* splash = nullptr;
    // Lies outside the progress range, so a page builder that never ran cannot pass for a finished
    // download.
    double shownAtTheEnd = -1;
    MyApp window({[&] {
                      splash = new SplashScreen(LaunchAfterCommand::setUp, [&]() -> QWidget* {
                          // Read while the next page is being built, which gives the value the
                          // splash showed last.
                          shownAtTheEnd = splash->progress();
                          auto* shell = new QWidget;
                          shell->setObjectName(QStringLiteral("Shell"));
                          return shell;
                      });
                      return splash;
                  },
                  {}});
    window.show();
    window.initState();
    // The object name marks the page built above, so the wait ends only when the navigator has
    // really moved on from the splash.
    ASSERT_TRUE(waitUntil([&] {
        QWidget* page = window.navigator()->currentWidget();
        return page && page->objectName() == QLatin1String("Shell");
    }));
    EXPECT_EQ(shownAtTheEnd, 1.0);
    ASSERT_EQ(records().size(), 1);
    EXPECT_TRUE(record().contains(QStringLiteral("init agent  error : ")));
    EXPECT_TRUE(record().contains(QStringLiteral("set gitbook error: ")));
}

}  // namespace
