#include "common/test_clock.h"
#include "plugins/base_plugin.h"
#include "plugins/kestrovan_plugin.h"
#include "plugins/kestrovan_steps.h"
#include "plugins/step_check.h"
#include "plugins/virtualbox_plugin.h"
#include "services/global_service.h"
#include "support/fake_windows.h"
#include "support/log_capture.h"
#include "support/node_folders.h"
#include "support/task_probe.h"
#include "utils/registry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::TaskProbe;
using Json = nlohmann::ordered_json;

namespace {

const QString kVirtualBoxKey = QStringLiteral("HKLM\\SOFTWARE\\Oracle\\VirtualBox");
const QString kEnvironmentKey = QLatin1String(VirtualBoxPlugin::kEnvironmentKey);

// Lets the stand-ins run in real time while the test clock moves 100 ms per 20 ms, so the
// waits of a flow pass quickly while a command's 5-second limit stays a second away.
bool driveUntil(TestClock& clock, const std::function<bool()>& condition, int guardMs = 30000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > guardMs) return false;
        const bool met = testing_support::waitUntil(condition, 20);
        if (met) break;
        clock.advance(100ms);
    }
    return true;
}

class StepPluginsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Registry::instance().clear();
        Registry::instance().put(std::make_unique<GlobalService>());
        state = &Registry::instance().put(std::make_unique<EnvState>());
        global = Registry::instance().find<GlobalService>();
        plugin.setDada(1);
        state->steps.set(*plugin.steps());  // as a check run begins
        qputenv("ProgramFiles", "C:\\Program Files");
        fake.setMachineRecord(kEnvironmentKey, QStringLiteral("Path"),
                              QStringLiteral("C:\\Windows;C:\\Tools A"));
    }
    void TearDown() override { Registry::instance().clear(); }

    // No VirtualBox: neither the registry entry nor VBoxManage.
    void removeVirtualBox() { fake.uninstallVirtualBox(); }
    void registerVirtualBox() { registerVirtualBoxIn(fake); }
    static void registerVirtualBoxIn(FakeWindows& f) {
        f.setMachineRecord(kVirtualBoxKey, QStringLiteral("InstallDir"),
                           QStringLiteral("C:\\Program Files\\Oracle\\VirtualBox\\"));
    }
    // The installer's stand-in, which registers VirtualBox when it runs.
    void shipInstaller() {
        fake.installTool(folders.install(), QLatin1String(VirtualBoxPlugin::kInstallerName));
    }
    static QString installerTool() { return QLatin1String(VirtualBoxPlugin::kInstallerName); }
    const Steps& step(int index) const { return state->steps.value().at(index); }

    NodeFolders folders;
    FakeWindows fake;
    TestClock clock;
    EnvState* state = nullptr;
    GlobalService* global = nullptr;
    BasePlugin plugin;
};

}  // namespace

TEST_F(StepPluginsTest, StepListWritesAndReset) {
    EXPECT_EQ(plugin.steps()->size(), 5);
    QStringList titles;
    for (const Steps& s : *plugin.steps()) titles << s.title;
    EXPECT_EQ(titles, BasePlugin::stepTitles());

    plugin.updateStep(2, true, QStringLiteral("pcd_installed"));
    EXPECT_EQ(state->currentStep.value(), 3);
    EXPECT_TRUE(step(2).isActive);
    EXPECT_TRUE(step(2).status);
    plugin.updateStep(
        2, false, QStringLiteral("pcd_notInstalled"),
        {QStringLiteral("why"), true, nullptr, [] {}, QStringLiteral("pcd_installNow")});
    EXPECT_EQ(state->currentStep.value(), 2);
    EXPECT_EQ(step(2).des, QStringLiteral("why"));
    EXPECT_EQ(step(2).title, QStringLiteral("pcd_vmCheck"));
    EXPECT_TRUE(step(2).onTap);

    const QString before = state->steps.value().at(4).toString();
    plugin.updateStep(5, true, QStringLiteral("x"));
    EXPECT_EQ(state->currentStep.value(), 2);
    EXPECT_EQ(state->steps.value().size(), 5);

    plugin.uploadData();
    EXPECT_EQ(state->currentStep.value(), 0);
    EXPECT_FALSE(step(2).isActive);
    EXPECT_FALSE(step(2).status);
    EXPECT_EQ(step(2).subtitle, QStringLiteral("pcd_notInstalled"));  // texts stay
    EXPECT_EQ(step(4).toString(), before);
}

TEST_F(StepPluginsTest, VirtualBoxProbe) {
    struct Row {
        const char* name;
        std::function<void(FakeWindows&)> setUp;
        bool installed;
        QStringList commands;
    };
    const QString query =
        QStringLiteral("reg query HKLM\\SOFTWARE\\Oracle\\VirtualBox /v InstallDir");
    const QString version = QStringLiteral("VBoxManage --version");
    const auto noTool = [](FakeWindows& f) { f.removeTool(QStringLiteral("VBoxManage")); };
    // No install record, VBoxManage where VirtualBox installs by default.
    const auto toolOnly = [](FakeWindows& f) {
        f.uninstallVirtualBox();
        const QString programFiles = f.root() + QStringLiteral("/Program Files");
        qputenv("ProgramFiles", programFiles.toUtf8());
        f.installTool(programFiles + QStringLiteral("/Oracle/VirtualBox"),
                      QStringLiteral("VBoxManage.exe"));
    };
    const std::vector<Row> rows = {
        {"registry only",
         [&](FakeWindows& f) {
             noTool(f);
             registerVirtualBoxIn(f);
         },
         true,
         {query}},
        {"VBoxManage only", toolOnly, true, {query, version}},
        {"registry fails, version answers",
         [](FakeWindows& f) {
             f.addRule({{"tool", "reg"}, {"exitCode", 5}});
         },
         true,
         {query, version}},
        {"absent", [](FakeWindows& f) { f.uninstallVirtualBox(); }, false, {query}},
        {"version fails",
         [&](FakeWindows& f) {
             toolOnly(f);
             f.addRule({{"tool", "VBoxManage"}, {"exitCode", 1}});
         },
         false,
         {query, version}},
    };
    noTool(fake);  // each row's own stand-ins come first on PATH
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeWindows local;
        qputenv("ProgramFiles", "C:\\Program Files");
        row.setUp(local);
        TaskProbe<bool> probe(VirtualBoxPlugin::isVirtualBoxInstalled());
        ASSERT_TRUE(driveUntil(clock, [&] { return probe.done(); }));
        EXPECT_EQ(probe.value(), row.installed);
        EXPECT_EQ(local.commandLines(), row.commands);
    }
    qputenv("ProgramFiles", "C:\\Program Files");
}

// The machine PATH write has 5 s; its one note says how it ended.
TEST_F(StepPluginsTest, SystemPathWriteIsLimitedAndNoted) {
    struct Row {
        const char* name;
        Json rule;  // null: the write succeeds
        bool written;
        const char* note;
    };
    const Row rows[] = {
        {"written", nullptr, true, "system PATH updated"},
        {"write hangs",
         {{"tool", "reg"}, {"args", {"add"}}, {"hang", true}},
         false,
         "Failed to update system PATH: timed out"},
    };
    // No install record: VirtualBox's folder under the program files, which the stored value
    // does not hold.
    fake.removeMachineRecord(kVirtualBoxKey, QStringLiteral("InstallDir"));
    const std::optional<QString> storedPath =
        fake.machineRecord(kEnvironmentKey, QStringLiteral("Path"));
    ASSERT_TRUE(storedPath);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake.writeState(QStringLiteral("rules.json"), Json::array());
        fake.setMachineRecord(kEnvironmentKey, QStringLiteral("Path"),
                              *storedPath);  // as no row wrote it
        if (!row.rule.is_null()) fake.addRule(row.rule);
        LogCapture logs;
        TaskProbe<bool> updating(VirtualBoxPlugin::updateSystemPath());
        ASSERT_TRUE(driveUntil(clock, [&] { return updating.done(); }));
        EXPECT_EQ(updating.value(), row.written);
        EXPECT_EQ(
            logs.messages(QStringLiteral("t3")).filter(QStringLiteral("[VirtualBox Plugin]")),
            QStringList{QStringLiteral("[VirtualBox Plugin] : ") + QString::fromUtf8(row.note)});
    }
}

// The elevated installer has 600 s and the machine PATH write 5 s on the clock; each
// operation's one record says how it ended.
TEST_F(StepPluginsTest, InstallerAndPathWriteEndAtTheirLimits) {
    struct Row {
        const char* name;
        Json rule;  // null: the command ends at once
        std::chrono::milliseconds limit;
        const char* note;
    };
    const Row rows[] = {
        {"installer ends", nullptr, 600s, "Installer ended, exit code 0"},
        {"installer hangs",
         {{"tool", VirtualBoxPlugin::kInstallerName}, {"hang", true}},
         600s,
         "Installation process timed out"},
        {"PATH write hangs",
         {{"tool", "reg"}, {"args", {"add"}}, {"hang", true}},
         5s,
         "Failed to update system PATH: timed out"},
    };
    removeVirtualBox();
    shipInstaller();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const bool installing = row.limit == 600s;
        fake.writeState(QStringLiteral("rules.json"), Json::array());
        if (!row.rule.is_null()) fake.addRule(row.rule);
        // The installer that ended registered VirtualBox, and the write that ended stored the
        // PATH: neither for the next row.
        fake.removeMachineRecord(kVirtualBoxKey, QStringLiteral("InstallDir"));
        fake.setMachineRecord(kEnvironmentKey, QStringLiteral("Path"),
                              QStringLiteral("C:\\Windows;C:\\Tools A"));
        fake.clearCalls();
        LogCapture logs;
        TaskProbe<bool> job(installing
                                ? testing_support::ended(VirtualBoxPlugin::installVirtualBox())
                                : VirtualBoxPlugin::updateSystemPath());
        // The limited command: the elevated installer, or the write (after the PATH's read).
        const QString tool = installing ? installerTool() : QStringLiteral("reg");
        const auto started = [&] {
            for (const auto& call : fake.callsOf(tool))
                if (installing || call.args.value(0) == QLatin1String("add")) return true;
            return false;
        };
        // The clock stands still until the command runs, so its limit starts now.
        ASSERT_TRUE(testing_support::waitUntil([&] { return started() || job.done(); }, 10000));
        if (!row.rule.is_null()) {
            // Just short of the limit it still runs; at the limit it is ended.
            clock.advance(row.limit - 1s);
            EXPECT_FALSE(testing_support::waitUntil([&] { return job.done(); }, 300));
            clock.advance(1s);
        }
        ASSERT_TRUE(testing_support::waitUntil([&] { return job.done(); }, 10000));
        EXPECT_EQ(
            logs.messages(QStringLiteral("t3")).filter(QStringLiteral("[VirtualBox Plugin]")),
            QStringList{QStringLiteral("[VirtualBox Plugin] : ") + QString::fromUtf8(row.note)});
    }
}

TEST_F(StepPluginsTest, SystemPathAppendKeepsEntriesWhole) {
    // No install record: VirtualBox's folder under the program files.
    fake.removeMachineRecord(kVirtualBoxKey, QStringLiteral("InstallDir"));
    const QString folder = QStringLiteral("C:\\Program Files\\Oracle\\VirtualBox");
    TaskProbe<bool> appended(VirtualBoxPlugin::updateSystemPath());
    ASSERT_TRUE(driveUntil(clock, [&] { return appended.done(); }));
    EXPECT_TRUE(appended.value());
    EXPECT_EQ(
        fake.commandLines(),
        (QStringList{QStringLiteral("reg query ") + kEnvironmentKey + QStringLiteral(" /v Path"),
                     QStringLiteral("reg add ") + kEnvironmentKey +
                         QStringLiteral(" /v Path /t REG_EXPAND_SZ /d C:\\Windows;C:\\Tools A;") +
                         folder + QStringLiteral(" /f")}));
    EXPECT_EQ(fake.callsOf(QStringLiteral("reg")).back().args.at(7),
              QStringLiteral("C:\\Windows;C:\\Tools A;") + folder);

    // The next check finds the folder in the stored value, which the client's own PATH
    // never shows: it reads and writes nothing more.
    fake.clearCalls();
    LogCapture logs;
    TaskProbe<bool> present(VirtualBoxPlugin::updateSystemPath());
    ASSERT_TRUE(driveUntil(clock, [&] { return present.done(); }));
    EXPECT_TRUE(present.value());
    EXPECT_EQ(fake.commandLines(), QStringList{QStringLiteral("reg query ") + kEnvironmentKey +
                                               QStringLiteral(" /v Path")});
    EXPECT_EQ(
        logs.messages(QStringLiteral("t3")).filter(QStringLiteral("[VirtualBox Plugin]")),
        QStringList{QStringLiteral("[VirtualBox Plugin] : path already exists in system PATH")});

    // The stored value cannot be read: no write that would drop the entries.
    fake.addRule({{"tool", "reg"}, {"args", {"query"}}, {"exitCode", 1}});
    TaskProbe<bool> unread(VirtualBoxPlugin::updateSystemPath());
    ASSERT_TRUE(driveUntil(clock, [&] { return unread.done(); }));
    EXPECT_FALSE(unread.value());
    EXPECT_TRUE(fake.callsOf(QStringLiteral("reg")).back().args.at(0) == QStringLiteral("query"));
}

TEST_F(StepPluginsTest, VirtualBoxMissingIsInstalledByTheFix) {
    removeVirtualBox();
    fake.uninstallVmManager();  // so the run goes on without a restart
    shipInstaller();
    TaskProbe<StepsWarp> run(VirtualBoxPlugin::instance().checkInstalled(plugin.steps()));
    ASSERT_TRUE(driveUntil(clock, [&] { return step(0).isActive; }));
    EXPECT_FALSE(step(0).status);
    EXPECT_EQ(step(0).subtitle, QStringLiteral("pcd_notInstalled"));
    // A VirtualBox that is not there puts no folder on the machine PATH.
    for (const FakeWindows::Call& call : fake.callsOf(QStringLiteral("reg")))
        EXPECT_NE(call.args.value(0), QStringLiteral("add")) << call.args.join(' ').toStdString();
    EXPECT_EQ(step(0).des, QStringLiteral("pcd_virtualBoxNotFind"));
    EXPECT_EQ(step(0).txt, QStringLiteral("pcd_installNow"));
    EXPECT_TRUE(step(0).onRetry);
    EXPECT_EQ(global->pcdnStatus.value(), PcdnStatus::checkFailed);
    EXPECT_EQ(state->currentStep.value(), 0);
    EXPECT_FALSE(run.done());

    fake.clearCalls();
    step(0).onTap();
    ASSERT_TRUE(driveUntil(clock, [&] { return run.done(); }))
        << fake.commandLines().join(QLatin1Char('\n')).toStdString();
    // Started directly by its full path, without PowerShell or the shell in between.
    const auto started = fake.callsOf(installerTool());
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(started.front().args.isEmpty());
    EXPECT_TRUE(fake.commandLines().filter(QStringLiteral("powershell")).isEmpty());
    // The installer's record, which the check after the fix read.
    EXPECT_TRUE(fake.machineRecord(kVirtualBoxKey, QStringLiteral("InstallDir")));
    EXPECT_TRUE(run.value().status);
    EXPECT_EQ(run.value().stepCurrent, 1);
    EXPECT_TRUE(step(0).status);
    EXPECT_EQ(step(0).subtitle, QStringLiteral("pcd_installed"));
    EXPECT_EQ(step(0).des, QStringLiteral("pcd_virtualBoxNotFind2"));
    EXPECT_EQ(step(0).txt, QStringLiteral("pcd_reinstall"));
    EXPECT_FALSE(step(0).onRetry);
    EXPECT_EQ(state->currentStep.value(), 1);
}

TEST_F(StepPluginsTest, VirtualBoxInstalledNextToTheVmManagerWaitsForTheRestart) {
    removeVirtualBox();
    shipInstaller();
    TaskProbe<StepsWarp> run(VirtualBoxPlugin::instance().checkInstalled(plugin.steps()));
    ASSERT_TRUE(driveUntil(clock, [&] { return step(0).isActive; }));
    step(0).onTap();
    // Nobody confirms the restart here: the step waits on it as the current step.
    ASSERT_TRUE(driveUntil(
        clock, [&] { return step(0).des == QStringLiteral("pcd_task_restartPending"); }));
    EXPECT_TRUE(step(0).isActive);
    EXPECT_FALSE(step(0).status);
    EXPECT_EQ(step(0).subtitle, QStringLiteral("pcd_installed"));
    EXPECT_EQ(step(0).txt, QStringLiteral("pcd_task_restart"));
    EXPECT_TRUE(step(0).onRetry);
    EXPECT_EQ(state->currentStep.value(), 0);
    EXPECT_EQ(global->pcdnStatus.value(), PcdnStatus::checkFailed);
    driveUntil(
        clock, [] { return false; }, 300);
    EXPECT_FALSE(run.done());
    EXPECT_TRUE(fake.callsOf(QStringLiteral("shutdown")).empty());
}

TEST_F(StepPluginsTest, FailedFixGoesOnToTheVmManagerStepAndGivesWayToTheRestart) {
    removeVirtualBox();  // and no installer shipped
    TaskProbe<StepsWarp> run(VirtualBoxPlugin::instance().checkInstalled(plugin.steps()));
    ASSERT_TRUE(driveUntil(clock, [&] { return step(0).isActive; }));
    int writes = 0;
    QObject::connect(&state->steps, &ObservableBase::changed, [&] { ++writes; });
    const QStringList labels = {QStringLiteral("pcd_reinstall"), QStringLiteral("pcd_reinstall"),
                                QStringLiteral("pcd_task_restart")};
    for (int fixRun = 0; fixRun < 3; ++fixRun) {
        SCOPED_TRACE(fixRun);
        writes = 0;
        step(0).onTap();
        ASSERT_TRUE(driveUntil(clock, [&] { return writes == 1; }));
        EXPECT_EQ(step(0).txt, labels.at(fixRun));
        EXPECT_TRUE(step(0).isActive);
        EXPECT_FALSE(step(0).status);
        EXPECT_EQ(step(0).subtitle, QStringLiteral("pcd_notInstalled"));
        EXPECT_EQ(step(0).des, QStringLiteral("pcd_virtualBoxNotFind2"));
        // The first run completes the waiting run: still missing, the run goes on with the
        // VM manager's step all the same; the step shows VirtualBox missing.
        ASSERT_TRUE(driveUntil(clock, [&] { return run.done(); }));
        EXPECT_TRUE(run.value().status);
        EXPECT_EQ(run.value().stepCurrent, 1);
    }
    EXPECT_TRUE(fake.callsOf(installerTool()).empty());

    // The restart is only offered; nobody confirmed, so nothing restarts.
    fake.clearCalls();
    step(0).onTap();
    TestClock::settle();
    driveUntil(
        clock, [] { return false; }, 200);
    EXPECT_TRUE(fake.callsOf(QStringLiteral("shutdown")).empty());
}

TEST_F(StepPluginsTest, RetestCompletesTheRunItReplaces) {
    removeVirtualBox();
    TaskProbe<StepsWarp> run(VirtualBoxPlugin::instance().checkInstalled(plugin.steps()));
    ASSERT_TRUE(driveUntil(clock, [&] { return step(0).isActive; }));
    ASSERT_FALSE(run.done());

    registerVirtualBox();
    step(0).onRetry();
    EXPECT_FALSE(step(0).isActive);
    EXPECT_FALSE(step(0).status);
    EXPECT_EQ(step(0).txt, QStringLiteral("pcd_installNow"));  // both buttons kept
    EXPECT_TRUE(step(0).onTap);
    EXPECT_TRUE(step(0).onRetry);
    ASSERT_TRUE(driveUntil(clock, [&] { return run.done(); }));
    EXPECT_TRUE(run.value().status);
    EXPECT_EQ(run.value().stepCurrent, 1);
    EXPECT_TRUE(step(0).status);
    EXPECT_EQ(step(0).subtitle, QStringLiteral("pcd_installed"));
}

TEST_F(StepPluginsTest, VmManagerMissingIsInstalledAndAsksForRestart) {
    fake.uninstallVmManager();
    fake.writeState(QStringLiteral("install.json"), Json{{"binDir", fake.binDir().toStdString()}});
    QFile msi(folders.install() + QLatin1Char('/') +
              QLatin1String(KestroVanPlugin::kInstallerName));
    ASSERT_TRUE(msi.open(QIODevice::WriteOnly));
    msi.close();
    TaskProbe<StepsWarp> run(KestroVanSteps::instance().checkKestroVanInstalled(1, plugin.steps()));
    ASSERT_TRUE(driveUntil(clock, [&] { return step(1).isActive; }));
    // No install record: not installed, and nothing is looked for by name.
    EXPECT_TRUE(fake.commandLines().isEmpty());
    EXPECT_EQ(step(1).subtitle, QStringLiteral("pcd_notInstalled"));
    EXPECT_EQ(step(1).des, QStringLiteral("pcd_kestroVanNotFind"));
    EXPECT_EQ(step(1).txt, QStringLiteral("pcd_installNow"));
    EXPECT_EQ(global->pcdnStatus.value(), PcdnStatus::checkFailed);

    fake.clearCalls();
    int writes = 0;
    QObject::connect(&state->steps, &ObservableBase::changed, [&] { ++writes; });
    step(1).onTap();
    // The step written after the fix, then again once the restart was declined (no one
    // is there to confirm it).
    ASSERT_TRUE(driveUntil(clock, [&] { return writes == 2; }));
    const QString installer = QDir::toNativeSeparators(
        folders.install() + QLatin1Char('/') + QLatin1String(KestroVanPlugin::kInstallerName));
    EXPECT_TRUE(fake.commandLines().contains(QStringLiteral("msiexec.exe /i ") + installer +
                                             QStringLiteral(" /L*V ") +
                                             KestroVanPlugin::installLogPath()));
    // Installed now (the installer wrote its record, which the next check read), but the
    // step keeps its first failed state until the restart: declined, the step says that the
    // restart is what is missing and offers it again, with no reinstall or retest.
    EXPECT_EQ(fake.machineRecord(FakeWindows::kVmManagerKey, QStringLiteral("InstallDir")),
              fake.binDir() + QLatin1Char('/'));
    EXPECT_EQ(step(1).subtitle, QStringLiteral("pcd_installed"));
    EXPECT_FALSE(step(1).status);
    EXPECT_EQ(step(1).des, QStringLiteral("pcd_kestroVanRestartPending"));
    EXPECT_EQ(step(1).txt, QStringLiteral("pcd_task_restart"));
    EXPECT_FALSE(step(1).onRetry);
    ASSERT_TRUE(step(1).onTap);
    EXPECT_EQ(global->pcdnStatus.value(), PcdnStatus::checkFailed);
    driveUntil(
        clock, [] { return false; }, 300);
    EXPECT_FALSE(run.done());
    EXPECT_TRUE(fake.callsOf(QStringLiteral("shutdown")).empty());
    // The offer comes again and installs nothing: the installer ran once.
    const qsizetype installs = fake.callsOf(QStringLiteral("msiexec")).size();
    step(1).onTap();
    driveUntil(
        clock, [] { return false; }, 300);
    EXPECT_EQ(fake.callsOf(QStringLiteral("msiexec")).size(), installs);
    EXPECT_EQ(step(1).des, QStringLiteral("pcd_kestroVanRestartPending"));
    EXPECT_FALSE(run.done());
}

// A retest still probing when its check closed, or when the next check's run has begun:
// its result, its buttons and status 5 stay in its own run's list; what is shown and the
// PCDN status are not touched.
TEST_F(StepPluginsTest, AnOlderRunsRetestChangesNothingShown) {
    for (const bool nextRun : {false, true}) {
        SCOPED_TRACE(nextRun ? "the next run began" : "the check closed");
        plugin.setDada(1);
        removeVirtualBox();
        const SharedSteps older = plugin.steps();
        TaskProbe<StepsWarp> run(VirtualBoxPlugin::instance().checkInstalled(older));
        ASSERT_TRUE(driveUntil(clock, [&] { return step(0).isActive; }));
        registerVirtualBox();
        fake.clearCalls();
        step(0).onRetry();
        // The check closes while the retest waits to probe again.
        step_check::endWaitingSteps();
        state->endRun();
        ASSERT_TRUE(driveUntil(clock, [&] { return run.done(); }));
        global->pcdnStatus = PcdnStatus::areaOpen;
        if (nextRun) {
            plugin.uploadData();
            plugin.setDada(1);
            state->steps.set(*plugin.steps());  // as a check run begins
            global->pcdnStatus = PcdnStatus::checkStarted;
        }
        int writes = 0;
        const QMetaObject::Connection counting =
            QObject::connect(&state->steps, &ObservableBase::changed, [&] { ++writes; });
        // The retest probes again (and finds VirtualBox) and runs to its end.
        ASSERT_TRUE(driveUntil(clock, [&] {
            return !fake.commandLines().filter(QStringLiteral("reg query")).isEmpty();
        }));
        driveUntil(
            clock, [] { return false; }, 400);
        QObject::disconnect(counting);
        EXPECT_EQ(writes, 0);
        EXPECT_EQ(global->pcdnStatus.value(),
                  nextRun ? PcdnStatus::checkStarted : PcdnStatus::areaOpen);
        if (nextRun) {
            EXPECT_NE(plugin.steps(), older);
            EXPECT_FALSE(step(0).isActive);
            EXPECT_FALSE(step(0).onRetry);
            EXPECT_FALSE(step(0).onTap);
        }
        EXPECT_FALSE(older->at(0).status);
    }
}

// A driver query the VM manager's socket never answers, before and after the fix: the
// step then says the second, fixed text in place of the socket's error.
TEST_F(StepPluginsTest, ADriverQueryThatFindsNoSocketAfterTheFixSaysSo) {
    fake.addRule({{"tool", "kestrovan"},
                  {"args", {"get", "local.driver"}},
                  {"exitCode", 1},
                  {"stderr", "get failed: cannot connect to the kestrovan socket\n"}});
    TaskProbe<StepsWarp> run(KestroVanSteps::instance().checkLocalDrive(2, plugin.steps()));
    ASSERT_TRUE(driveUntil(clock, [&] { return step(2).isActive; }));
    EXPECT_FALSE(step(2).status);
    EXPECT_EQ(step(2).des, QStringLiteral("get failed: cannot connect to the kestrovan socket"));

    step(2).onTap();
    ASSERT_TRUE(
        driveUntil(clock, [&] { return step(2).des == QStringLiteral("pcd_localDriverError2"); }));
    EXPECT_FALSE(step(2).status);
    EXPECT_EQ(step(2).subtitle, QStringLiteral("pcd_runningFailed"));
    EXPECT_EQ(step(2).des, QStringLiteral("pcd_localDriverError2"));
}

TEST_F(StepPluginsTest, WrongDriverIsCorrected) {
    fake.setSetting(QStringLiteral("local.driver"), QStringLiteral("hyperv"));
    TaskProbe<StepsWarp> run(KestroVanSteps::instance().checkLocalDrive(2, plugin.steps()));
    ASSERT_TRUE(driveUntil(clock, [&] { return step(2).isActive; }));
    EXPECT_EQ(fake.commandLines(), (QStringList{QStringLiteral("kestrovan get local.driver")}));
    EXPECT_EQ(step(2).subtitle, QStringLiteral("pcd_runningFailed"));
    EXPECT_EQ(step(2).des, QStringLiteral("Incorrect driver configured"));
    EXPECT_EQ(step(2).txt, QStringLiteral("pcd_correctNow"));
    EXPECT_EQ(state->currentStep.value(), 2);

    fake.clearCalls();
    step(2).onTap();
    ASSERT_TRUE(driveUntil(clock, [&] { return run.done(); }));
    EXPECT_TRUE(run.value().status);
    EXPECT_EQ(run.value().stepCurrent, 3);
    EXPECT_TRUE(step(2).status);
    EXPECT_EQ(step(2).subtitle, QStringLiteral("pcd_runningNormally"));
    EXPECT_EQ(step(2).des, QStringLiteral("Incorrect driver configured"));
    EXPECT_EQ(state->currentStep.value(), 3);
    const QStringList lines = fake.commandLines();
    const QStringList expected = {
        // The daemon's end: its service stopped through the service manager, then a leftover
        // daemon looked for; the service's restart finds it stopped and starts it, and with it
        // the daemon.
        QStringLiteral("sc query Kestrovan"),
        QStringLiteral("sc stop Kestrovan"),
        QStringLiteral("sc query Kestrovan"),
        QStringLiteral("tasklist /FI IMAGENAME eq kestrovand.exe"),
        QStringLiteral("sc query Kestrovan"),
        QStringLiteral("net start Kestrovan"),
        QStringLiteral("kestrovand.exe"),
        QStringLiteral("kestrovan list"),
        QStringLiteral("kestrovan set local.driver=virtualbox"),
        QStringLiteral("kestrovan get local.driver"),
        QStringLiteral("kestrovan get local.driver"),
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(StepPluginsTest, StoppedServiceIsRestartedForTheVmLink) {
    fake.setService(QStringLiteral("Kestrovan"), QStringLiteral("stopped"));
    fake.setDaemonDown(true);
    TaskProbe<StepsWarp> run(KestroVanSteps::instance().checkVmRunning(3, plugin.steps()));
    ASSERT_TRUE(driveUntil(clock, [&] { return step(3).isActive; }));
    EXPECT_FALSE(step(3).status);
    EXPECT_EQ(step(3).subtitle, QStringLiteral("pcd_runningFailed"));
    const std::optional<QString> firstMessage = step(3).des;
    ASSERT_TRUE(firstMessage.has_value());

    fake.clearCalls();
    step(3).onTap();
    ASSERT_TRUE(driveUntil(clock, [&] { return run.done(); }));
    EXPECT_TRUE(run.value().status);
    EXPECT_EQ(run.value().stepCurrent, 4);
    EXPECT_EQ(step(3).subtitle, QStringLiteral("pcd_runningNormally"));
    EXPECT_EQ(step(3).des, firstMessage);
    EXPECT_TRUE(fake.commandLines().contains(QStringLiteral("net start Kestrovan")));
    EXPECT_EQ(fake.serviceState(QStringLiteral("Kestrovan")), QStringLiteral("running"));
}
