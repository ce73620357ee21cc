#include "channelService/native_app.h"
#include "channelService/define_method_channel.h"
#include "common/task_owner.h"
#include "common/test_clock.h"
#include "platform/known_folders.h"
#include "support/dialog_answers.h"
#include "support/fake_windows.h"
#include "support/log_capture.h"
#include "support/node_folders.h"
#include "support/run_task.h"
#include "support/task_probe.h"
#include "utils/preference_keys.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"
#include "widgets/dialog_ui_port.h"
#include "widgets/message_dialog.h"

#include <gtest/gtest.h>

#include <QTimer>

using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::TaskProbe;
using testing_support::waitUntil;
using Json = nlohmann::ordered_json;

namespace {

// The screens' port as the application installs it, with the overlays recorded.
class RecordingUiPort : public DialogUiPort {
public:
    explicit RecordingUiPort(QStringList* overlay) : _overlay(overlay) {}
    std::function<void()> showOverlay(const QString& text) override {
        *_overlay << QStringLiteral("show ") + text;
        return [overlay = _overlay] { *overlay << QStringLiteral("hide"); };
    }

private:
    QStringList* _overlay;
};

class NativeAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        Registry::instance().put<UiPort>(std::make_unique<RecordingUiPort>(&overlay));
        NativeApp::setProcessEnd([this](int code) { exitCodes.push_back(code); });
    }
    void TearDown() override {
        NativeApp::setProcessEnd({});
        Registry::instance().remove<UiPort>();
    }

    NodeFolders folders;
    FakeWindows fake;
    QStringList overlay;
    std::vector<int> exitCodes;
    testing_support::DialogAnswers dialogAnswers;
};

}  // namespace

TEST_F(NativeAppTest, ExitStopsEverythingWithTenVmsSideBySide) {
    folders.installScanner();
    QStringList names;
    QByteArray script;
    for (int i = 1; i <= 10; ++i) {
        const QString name = QStringLiteral("vm%1").arg(i, 2, 10, QLatin1Char('0'));
        names << name;
        fake.addVm(name);
        script += "set \"VM_NAME=" + name.toUtf8() + "\"\r\n";
    }
    folders.addScript(QStringLiteral("start.bat"), script);
    // Each stop takes 300 ms and is held until all ten have started: stops made one
    // after the other would each run into their 5 s limit and fail.
    fake.addRule({{"tool", "kestrovan"},
                  {"args", {"stop"}},
                  {"barrier", "stop"},
                  {"barrierCount", 10},
                  {"delayMs", 300},
                  {"continue", true}});
    for (const char* image : {"agent.exe", "controller.exe", "kestrovand.exe"})
        fake.startProcess(QString::fromLatin1(image));
    ASSERT_EQ(fake.runningImages().size(), 3);
    fake.clearCalls();

    // The barrier is the proof that the stops ran side by side; a wall-clock bound
    // would only measure how busy the machine is.
    runTask(NativeApp::onExit());

    EXPECT_EQ(exitCodes, std::vector<int>{0});
    ASSERT_EQ(overlay.size(), 2);
    EXPECT_TRUE(overlay[0].startsWith(QStringLiteral("show ")));
    EXPECT_EQ(overlay[1], QStringLiteral("hide"));
    EXPECT_TRUE(fake.runningImages().isEmpty());
    EXPECT_TRUE(fake.runningVms().isEmpty());

    QStringList expectedLog{QStringLiteral("list:[") + names.join(QStringLiteral(", ")) +
                            QLatin1Char(']')};
    for (int i = 0; i < 10; ++i) {
        expectedLog << QStringLiteral(
            "forceStopVm\uFF1AStatusResult{state: true, name: null, message: forceStopVm "
            "successfully}");
    }
    expectedLog << QStringLiteral("forceStopVm\uFF1Acomplete")
                << QStringLiteral("killProcesses\uFF1Acomplete");
    EXPECT_EQ(folders.plainLogMessages(), expectedLog);

    // The commands, phase by phase; within a phase they run side by side. Every program
    // starts directly (the scanner, a real program, keeps no record of its own).
    const QStringList lines = FakeWindows::idsHidden(fake.commandLines());
    EXPECT_TRUE(fake.callsOf(QStringLiteral("cmd.exe")).empty());
    QStringList kills{QStringLiteral("tasklist /FI IMAGENAME eq agent.exe"),
                      QStringLiteral("tasklist /FI IMAGENAME eq controller.exe"),
                      QStringLiteral("taskkill /F /IM agent.exe /FI PID eq <id>"),
                      QStringLiteral("taskkill /F /IM controller.exe /FI PID eq <id>")};
    QStringList stops;
    for (const QString& name : names) stops << QStringLiteral("kestrovan stop --force ") + name;
    QStringList firstPhase = lines.mid(0, 4);
    firstPhase.sort();
    kills.sort();
    EXPECT_EQ(firstPhase, kills);
    QStringList stopPhase = lines.mid(4, 10);
    stopPhase.sort();
    EXPECT_EQ(stopPhase, stops);
    // What the VM manager still runs, asked while its daemon answers; then its service is
    // stopped through the service manager, and the daemon that was started apart from it
    // ended.
    EXPECT_EQ(
        lines.mid(14),
        (QStringList{QStringLiteral("kestrovan list --format json"),
                     QStringLiteral("sc query Kestrovan"), QStringLiteral("sc stop Kestrovan"),
                     QStringLiteral("sc query Kestrovan"),
                     QStringLiteral("tasklist /FI IMAGENAME eq kestrovand.exe"),
                     QStringLiteral("taskkill /F /IM kestrovand.exe /FI PID eq <id>")}));
}

// A work folder under a user name that holds the interpreter's syntax: the scanner still
// names the VMs and every one of them is stopped.
TEST_F(NativeAppTest, ExitStopsEveryVmOfAWorkFolderNamedWithInterpreterSyntax) {
    KnownFolders special = KnownFolders::current();
    special.appSupport = fake.root() + QStringLiteral("/Users/A&B (x)^ 1/AppData");
    KnownFolders::setCurrent(special);
    const QString work = special.appSupport + QStringLiteral("/zelto_network_agent");
    QDir().mkpath(work + QStringLiteral("/apps"));
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(PELLISK_PROGRAM), work + QStringLiteral("/pellisk.exe")));
    QFile script(work + QStringLiteral("/apps/start.bat"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("set \"VM_NAME=vm-a\"\r\nset \"VM_NAME=vm-b\"\r\n");
    script.close();
    fake.addVm(QStringLiteral("vm-a"));
    fake.addVm(QStringLiteral("vm-b"));

    runTask(NativeApp::onExit());
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_TRUE(fake.runningVms().isEmpty());
    // Their two stops, then the list of what still runs.
    EXPECT_EQ(fake.callsOf(QStringLiteral("kestrovan")).size(), 3u);
}

// An agent stop that fails does not leave the VMs and the daemon running: they are still
// stopped, and the process ends with 1 at the end, the failure in the log.
TEST_F(NativeAppTest, ExitGoesOnAfterAFailedAgentStopAndEndsWithOne) {
    folders.installScanner();
    folders.addScript(QStringLiteral("start.bat"), "set \"VM_NAME=vm-a\"\r\n");
    fake.addVm(QStringLiteral("vm-a"));
    fake.startProcess(QStringLiteral("agent.exe"));
    fake.startProcess(QStringLiteral("kestrovand.exe"));
    fake.addRule(
        {{"tool", "tasklist"}, {"args", {"/FI", "IMAGENAME eq agent.exe"}}, {"exitCode", 1}});
    runTask(NativeApp::onExit());
    EXPECT_EQ(exitCodes, std::vector<int>{1});
    EXPECT_TRUE(fake.runningVms().isEmpty());
    EXPECT_EQ(fake.runningImages(), QStringList{QStringLiteral("agent.exe")});
    const QStringList log = folders.plainLogMessages();
    EXPECT_EQ(log.mid(0, 4),
              (QStringList{QStringLiteral("list:[vm-a]"),
                           QStringLiteral("forceStopVm\uFF1AStatusResult{state: true, name: null, "
                                          "message: forceStopVm successfully}"),
                           QStringLiteral("forceStopVm\uFF1Acomplete"),
                           QStringLiteral("killProcesses\uFF1Acomplete")}));
    EXPECT_EQ(log.mid(4), (QStringList{QStringLiteral("onExit:agent: Error killing agent.exe: "
                                                      "tasklist failed (exit code 1)"),
                                       QStringLiteral("onExit:agent.exe")}));
    EXPECT_EQ(overlay.value(1), QStringLiteral("hide"));
}

// Each stop's result is written as that stop ends: a quick failure of the second VM comes
// before the slow success of the first.
TEST_F(NativeAppTest, ExitLogsEachStopAsItEnds) {
    folders.installScanner();
    folders.addScript(QStringLiteral("start.bat"),
                      "set \"VM_NAME=vm-slow\"\r\nset \"VM_NAME=vm-gone\"\r\n");
    fake.addVm(QStringLiteral("vm-slow"));
    fake.addRule({{"tool", "kestrovan"},
                  {"args", {"stop", "--force", "vm-slow"}},
                  {"delayMs", 1500},
                  {"continue", true}});
    runTask(NativeApp::onExit());
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_EQ(
        folders.plainLogMessages(),
        (QStringList{QStringLiteral("list:[vm-slow, vm-gone]"),
                     QStringLiteral("forceStopVm\uFF1AStatusResult{state: false, name: null, "
                                    "message: stop failed: instance \"vm-gone\" does not exist}"),
                     QStringLiteral("forceStopVm\uFF1AStatusResult{state: true, name: null, "
                                    "message: forceStopVm successfully}"),
                     QStringLiteral("forceStopVm\uFF1Acomplete"),
                     QStringLiteral("killProcesses\uFF1Acomplete")}));
}

// After a restart of the client: the VM manager's daemon runs as its service's process, which
// the service manager started, and the agent an earlier run started. The exit stops the
// service through the service manager and ends the agent; another account's programs of the
// same names elsewhere run on.
TEST_F(NativeAppTest, ExitStopsTheServiceAndWhatAnEarlierRunLeft) {
    fake.startVmManagerService();
    fake.startProcess(QStringLiteral("agent.exe"));
    for (const char* image : {"agent.exe", "controller.exe", "kestrovand.exe"})
        fake.startForeignProcess(QString::fromLatin1(image));
    ASSERT_EQ(fake.runningImages().count(QStringLiteral("kestrovand.exe")), 2);
    fake.clearCalls();

    runTask(NativeApp::onExit());
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_EQ(fake.serviceState(QStringLiteral("Kestrovan")), QStringLiteral("stopped"));
    QStringList left = fake.runningImages();
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("agent.exe"), QStringLiteral("controller.exe"),
                                 QStringLiteral("kestrovand.exe")}));
    const QStringList lines = FakeWindows::idsHidden(fake.commandLines());
    EXPECT_TRUE(lines.contains(QStringLiteral("sc stop Kestrovan")));
    // The service's stop ended the daemon: no kill of it is needed.
    EXPECT_FALSE(lines.contains(QStringLiteral("taskkill /F /IM kestrovand.exe /FI PID eq <id>")));
    EXPECT_TRUE(lines.contains(QStringLiteral("taskkill /F /IM agent.exe /FI PID eq <id>")));
}

// The tray's Exit during the session's end, or the shell's message meanwhile: one exit
// sequence runs, whichever road asks first; the others have nothing left to do.
TEST_F(NativeAppTest, OneExitSequenceWhicheverRoadAsks) {
    fake.startProcess(QStringLiteral("agent.exe"));
    fake.clearCalls();
    TaskProbe<bool> first(testing_support::ended(NativeApp::onExit()));
    TaskProbe<bool> second(testing_support::ended(NativeApp::onExit()));
    ASSERT_TRUE(first.waitDone(30000));
    ASSERT_TRUE(second.waitDone(30000));
    runTask(NativeApp::onExit());
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_EQ(overlay.size(), 2);
    EXPECT_EQ(
        fake.commandLines().filter(QStringLiteral("tasklist /FI IMAGENAME eq agent.exe")).size(),
        1);
}

TEST_F(NativeAppTest, ExitWithoutVmNamesGoesStraightToTheDaemon) {
    runTask(NativeApp::onExit());
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_EQ(folders.plainLogMessages(),
              (QStringList{QStringLiteral("list:[]"), QStringLiteral("forceStopVm\uFF1Acomplete"),
                           QStringLiteral("killProcesses\uFF1Acomplete")}));
    EXPECT_TRUE(fake.callsOf(QStringLiteral("kestrovan")).empty());
}

TEST_F(NativeAppTest, ExitWithoutWorkFolderStillEndsTheDaemonAndEndsWithOne) {
    QDir(folders.work()).removeRecursively();
    fake.startProcess(QStringLiteral("kestrovand.exe"));
    runTask(NativeApp::onExit());
    EXPECT_EQ(exitCodes, std::vector<int>{1});
    EXPECT_TRUE(fake.runningImages().isEmpty());
}

TEST_F(NativeAppTest, LifecycleChannel) {
    EXPECT_EQ(runTask(DefineMethodChannel::handle(QStringLiteral("onAppLifecycleChanged"),
                                                  QStringLiteral("paused"))),
              std::nullopt);
    EXPECT_EQ(runTask(DefineMethodChannel::handle(QStringLiteral("other"),
                                                  QStringLiteral("terminating"))),
              std::nullopt);
    EXPECT_TRUE(exitCodes.empty());
    EXPECT_EQ(runTask(DefineMethodChannel::handle(QStringLiteral("onAppLifecycleChanged"),
                                                  QStringLiteral("terminating"))),
              true);
    EXPECT_EQ(exitCodes, std::vector<int>{0});
}

// Windows ends the process as soon as the session's end has been answered: by then the
// exit sequence has run to its end.
TEST_F(NativeAppTest, TheSessionEndWaitsForTheExitSequence) {
    fake.startProcess(QStringLiteral("agent.exe"));
    EXPECT_TRUE(DefineMethodChannel::onSessionEnd());
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_TRUE(fake.runningImages().isEmpty());
}

// Windows asks first and then says whether the session ends: only its end stops the node
// and the client, once however many windows hear it; a cancelled end leaves both running.
TEST_F(NativeAppTest, OnlyTheSessionsEndStopsTheClientNotItsQuery) {
    fake.startProcess(QStringLiteral("agent.exe"));
    DefineMethodChannel::onSessionEndMessage(platform::SessionEndMessage::cancelled);
    DefineMethodChannel::onSessionEndMessage(platform::SessionEndMessage::other);
    TestClock::settle();
    EXPECT_TRUE(exitCodes.empty());
    EXPECT_FALSE(fake.runningImages().isEmpty());
    DefineMethodChannel::onSessionEndMessage(platform::SessionEndMessage::ending);
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_TRUE(fake.runningImages().isEmpty());
    DefineMethodChannel::onSessionEndMessage(platform::SessionEndMessage::ending);
    EXPECT_EQ(exitCodes, std::vector<int>{0});
}

// Here the desktop only asks: its query is the session's end.
TEST_F(NativeAppTest, WhereNoEndFollowsTheQueryEndsTheSession) {
    ASSERT_FALSE(platform::sessionEndFollowsQuery());
    fake.startProcess(QStringLiteral("agent.exe"));
    DefineMethodChannel::onSessionQuery();
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_TRUE(fake.runningImages().isEmpty());
}

// A sequence that does not end holds the session's end for 30 s at most.
TEST(DefineMethodChannelTest, TheWaitEndsAtItsLimit) {
    TestClock clock;
    QTimer release;
    release.setSingleShot(true);
    auto ended = std::make_shared<bool>(false);
    auto job = [](QTimer* timer, std::shared_ptr<bool> done) -> QCoro::Task<> {
        auto fired = async::nextSignal(timer, &QTimer::timeout);
        co_await fired;
        *done = true;
    };
    QStringList seen;
    QTimer::singleShot(0, [&] {
        clock.advance(std::chrono::seconds(29));
        QTimer::singleShot(0, [&] {
            seen << QStringLiteral("waiting after 29 s");
            clock.advance(std::chrono::seconds(1));
        });
    });
    EXPECT_FALSE(DefineMethodChannel::waitInPlace(job(&release, ended),
                                                  DefineMethodChannel::kSessionEndLimit));
    EXPECT_EQ(seen, QStringList{QStringLiteral("waiting after 29 s")});
    release.start(0);
    EXPECT_TRUE(testing_support::waitUntil([&] { return *ended; }));
}

TEST_F(NativeAppTest, WindowsRestartOnlyWhenConfirmed) {
    dialogAnswers.answerNext(DialogChoice::cancel);
    runTask(NativeApp::offerWindowsRestart());
    const MessageDialogConfig& asked = dialogAnswers.lastAnswered();
    EXPECT_EQ(
        QStringList({asked.title, asked.message, asked.buttonText,
                     asked.cancelButtonText.value_or(QString())}),
        QStringList({QStringLiteral("gentleReminder"), QStringLiteral("pcd_task_restartComputer"),
                     QStringLiteral("pcd_task_restart"), QStringLiteral("cancel")}));
    EXPECT_EQ(asked.iconType, DialogIconType::error);
    EXPECT_TRUE(fake.callsOf(QStringLiteral("shutdown")).empty());
    dialogAnswers.answerNext(DialogChoice::confirm);
    runTask(NativeApp::offerWindowsRestart());
    const auto calls = fake.callsOf(QStringLiteral("shutdown"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (QStringList{QStringLiteral("/r"), QStringLiteral("/f"),
                                          QStringLiteral("/t"), QStringLiteral("0")}));
}

// The counter grows only when the shutdown command exits with 0; a command still running
// at 10 s is noted as timed out and counts nothing.
TEST_F(NativeAppTest, WindowsRestartCountsOnlyACommandThatExitsWithZero) {
    ASSERT_TRUE(PreferencesHelper::init());
    const QString key = QString::fromLatin1(Prefs::restartWindowsCount.key);
    struct Row {
        const char* name;
        std::optional<int> before;
        Json rule;  // null: the stand-in's shutdown, which exits with 0
        int after;
        QString note;
    };
    const std::vector<Row> rows = {
        {"first success", std::nullopt, nullptr, 1,
         QStringLiteral("Restart command succeeded. Counter incremented to 1")},
        {"another success", 4, nullptr, 5,
         QStringLiteral("Restart command succeeded. Counter incremented to 5")},
        {"refused", 2, Json{{"tool", "shutdown"}, {"exitCode", 5}}, 2,
         QStringLiteral("Command: exitCode 5")},
        {"hangs", 2, Json{{"tool", "shutdown"}, {"hang", true}}, 2,
         QStringLiteral("Restart command timed out after 10 seconds")},
    };
    for (const Row& row : rows) {
        FakeWindows local;
        if (!row.rule.is_null()) local.addRule(row.rule);
        if (row.before) {
            PreferencesHelper::setInt(key, *row.before);
        } else {
            PreferencesHelper::remove(key);
        }
        LogCapture logs;
        TestClock clock;
        TaskProbe<bool> probe(testing_support::ended(NativeApp::restartWindows()));
        if (row.rule.is_object() && row.rule.value("hang", false)) {
            ASSERT_TRUE(waitUntil(
                [&] { return local.runningImages().contains(QStringLiteral("shutdown")); }));
            clock.advance(9999ms);
            EXPECT_FALSE(probe.waitDone(200)) << row.name;
            clock.advance(1ms);
        }
        ASSERT_TRUE(probe.waitDone()) << row.name;
        EXPECT_EQ(PreferencesHelper::value(Prefs::restartWindowsCount), row.after) << row.name;
        const QStringList records = logs.messages(QStringLiteral("t3"));
        ASSERT_EQ(records.size(), 1) << row.name;
        EXPECT_TRUE(records[0].startsWith(QStringLiteral("[NativeApp] : restart command;")))
            << records[0].toStdString();
        EXPECT_TRUE(records[0].contains(row.note)) << records[0].toStdString();
        EXPECT_EQ(local.callsOf(QStringLiteral("shutdown")).size(), 1u) << row.name;
    }
}

// The restart script lies in the install folder (the executable's), whatever the
// current folder is.
TEST_F(NativeAppTest, RestartApplicationRunsTheScriptOfTheInstallFolder) {
    fake.installTool(folders.install(), QStringLiteral("start_main_run.bat"));
    ASSERT_NE(QDir::current(), QDir(folders.install()));
    runTask(NativeApp::restartApplication());
    EXPECT_EQ(fake.callsOf(QStringLiteral("start_main_run.bat")).size(), 1u);
    const auto interpreter = fake.callsOf(QStringLiteral("cmd.exe"));
    ASSERT_EQ(interpreter.size(), 1u);
    EXPECT_EQ(interpreter[0].args.last(), QStringLiteral("\"\"") + folders.install() +
                                              QStringLiteral("/start_main_run.bat\"\""));
    EXPECT_TRUE(fake.callsOf(QStringLiteral("taskkill")).empty());
}

TEST_F(NativeAppTest, RestartApplicationEndsEveryInstanceOnlyWhenTheScriptCannotRun) {
    const auto killsOfTheClient = [this] {
        std::vector<FakeWindows::Call> kills;
        for (const auto& call : fake.callsOf(QStringLiteral("taskkill"))) {
            if (FakeWindows::idsHidden(call.args) ==
                QStringList{QStringLiteral("/f"), QStringLiteral("/im"),
                            QStringLiteral("zelto_network.exe"), QStringLiteral("/fi"),
                            QStringLiteral("PID eq <id>")})
                kills.push_back(call);
        }
        return kills.size();
    };
    // An instance of the client's own, and one of another account, which stays.
    fake.startProcess(QStringLiteral("zelto_network.exe"));
    fake.startForeignProcess(QStringLiteral("zelto_network.exe"));
    runTask(NativeApp::restartApplication());  // no script in the install folder
    EXPECT_EQ(killsOfTheClient(), 1u);
    EXPECT_EQ(fake.runningImages().count(QStringLiteral("zelto_network.exe")), 1);
    fake.startProcess(QStringLiteral("zelto_network.exe"));

    // The agent stop fails (its listing fails): the failure is logged, the VMs and the
    // daemon are stopped all the same and the script restarts the client.
    fake.installTool(folders.install(), QStringLiteral("start_main_run.bat"));
    folders.installScanner();
    folders.addScript(QStringLiteral("start.bat"), "set \"VM_NAME=vm-a\"\r\n");
    fake.addVm(QStringLiteral("vm-a"));
    // The first restart's stop stopped the VM manager's service: it runs again.
    fake.startVmManagerService();
    fake.addRule(
        {{"tool", "tasklist"}, {"args", {"/FI", "IMAGENAME eq agent.exe"}}, {"exitCode", 1}});
    LogCapture logs;
    runTask(NativeApp::restartApplication());
    EXPECT_EQ(killsOfTheClient(), 1u);
    EXPECT_EQ(fake.callsOf(QStringLiteral("start_main_run.bat")).size(), 1u);
    EXPECT_TRUE(fake.runningVms().isEmpty());
    EXPECT_FALSE(fake.runningImages().contains(QStringLiteral("kestrovand.exe")));
    const QStringList records =
        logs.messages(QStringLiteral("t3")).filter(QStringLiteral("[NativeApp] : "));
    ASSERT_EQ(records.size(), 1) << records.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(records[0].startsWith(QStringLiteral("[NativeApp] : restartApplication: ")))
        << records[0].toStdString();
}

TEST_F(NativeAppTest, CopiesAndDeletes) {
    const QString source = folders.appSupport() + QStringLiteral("/src");
    QDir().mkpath(source + QStringLiteral("/sub/empty"));
    QFile file(source + QStringLiteral("/sub/a.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("data");
    file.close();

    EXPECT_EQ(runTask(NativeApp::copyFile(source, folders.appSupport() + QStringLiteral("/t1"))),
              QStringLiteral("ok"));
    EXPECT_TRUE(QFile::exists(folders.appSupport() + QStringLiteral("/t1/sub/a.txt")));

    fake.addRule({{"tool", "robocopy"}, {"exitCode", 8}});
    EXPECT_EQ(runTask(NativeApp::copyFileNew(source, folders.appSupport() + QStringLiteral("/t2"))),
              QStringLiteral("ok"));
    EXPECT_TRUE(
        QFile::exists(folders.appSupport() + QStringLiteral("/t2/sub/a.txt")));  // the copy by hand
    EXPECT_TRUE(QFileInfo(folders.appSupport() + QStringLiteral("/t2/sub/empty")).isDir());
    const QString missing = source + QStringLiteral("/missing");
    const QString t3 = folders.appSupport() + QStringLiteral("/t3");
    EXPECT_EQ(runTask(NativeApp::copyFileNew(missing, t3)), QStringLiteral("fallback_failed"));

    EXPECT_EQ(runTask(NativeApp::deleteFile(folders.appSupport() + QStringLiteral("/t1"))), 0);
    EXPECT_FALSE(QFileInfo::exists(folders.appSupport() + QStringLiteral("/t1")));
    EXPECT_EQ(runTask(NativeApp::deleteFile(folders.appSupport() + QStringLiteral("/t1"))),
              3);                                                        // gone already
    EXPECT_EQ(runTask(NativeApp::deleteFile(folders.appSupport())), 3);  // refused
    EXPECT_EQ(runTask(NativeApp::deleteFile(QStringLiteral("relative/path"))), 3);
    EXPECT_TRUE(QFileInfo(folders.work()).isDir());
}

TEST_F(NativeAppTest, ACopyThatCannotStartSaysWhyAndCopiesNothing) {
    const QString source = folders.appSupport() + QStringLiteral("/src");
    QDir().mkpath(source);
    QFile file(source + QStringLiteral("/a.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("data");
    file.close();
    const QString target = folders.appSupport() + QStringLiteral("/t");

    fake.removeTool(QStringLiteral("robocopy"));
    const QString answer = runTask(NativeApp::copyFile(source, target));
    const QString prefix = QStringLiteral("copyFile:error\uFF1A");
    EXPECT_TRUE(answer.startsWith(prefix)) << answer.toStdString();
    EXPECT_GT(answer.size(), prefix.size()) << "the error's own text follows";
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/a.txt")));
    EXPECT_TRUE(QFile::exists(source + QStringLiteral("/a.txt")));

    // Nothing is left half-started: the next copy runs as usual.
    fake.installTool(fake.binDir(), QStringLiteral("robocopy"));
    EXPECT_EQ(runTask(NativeApp::copyFile(source, target)), QStringLiteral("ok"));
    EXPECT_TRUE(QFile::exists(target + QStringLiteral("/a.txt")));
}

TEST_F(NativeAppTest, StopCopyEndsTheRunningCopy) {
    fake.addRule({{"tool", "robocopy"}, {"hang", true}});
    testing_support::TaskProbe<QString> copy(
        NativeApp::copyFile(folders.work(), folders.appSupport() + QStringLiteral("/t")));
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return fake.runningImages().contains(QStringLiteral("robocopy")); }));
    EXPECT_EQ(runTask(NativeApp::stopCopy()), QStringLiteral("ok"));
    ASSERT_TRUE(copy.waitDone());
    EXPECT_EQ(copy.value(), QStringLiteral("kill"));
}
