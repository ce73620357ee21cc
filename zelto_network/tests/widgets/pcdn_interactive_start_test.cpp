// The interactive start of the PCDN side as a user meets it on a machine with nothing
// installed: the check dialog, every step failing first, its fix run against the Windows
// stand-ins, the restart after the VM manager's installation, the agent coming up, the
// success countdown closing the dialog, and the stop that leaves nothing running.

#include "support/dialog_answers.h"
#include "support/navigator_host.h"
#include "widgets/env_check/env_check_dialog.h"
#include "widgets/env_check/env_controller.h"

#include "l10n/translation.h"
#include "plugins/agent_isolate.h"
#include "plugins/agent_plugin.h"
#include "plugins/kestrovan_plugin.h"
#include "plugins/virtualbox_plugin.h"
#include "services/global_service.h"
#include "services/pcdn_ports.h"
#include "services/pcdn_service.h"
#include "support/drive_clock.h"
#include "support/fake_windows.h"
#include "support/node_folders.h"
#include "support/run_task.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"
#include "widgets/dialog_ui_port.h"
#include "widgets/loading_overlay_view.h"
#include "widgets/message_dialog.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::driveUntil;
using testing_support::TaskProbe;
using Json = nlohmann::ordered_json;

namespace {

const QString kEnvironmentKey = QLatin1String(VirtualBoxPlugin::kEnvironmentKey);
const QString kAgentId = QStringLiteral("node-7f3a");

class PcdnInteractiveStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        Registry& registry = Registry::instance();
        registry.clear();
        ASSERT_TRUE(testing_support::runTask(Translation::instance().loadTranslations()).isEmpty());
        Translation::instance().useLocale(AppLocale::enUS());
        ASSERT_TRUE(PreferencesHelper::init().has_value());
        window.resize(1000, 800);
        testing_support::addNavigator(window);
        window.show();

        global = &registry.put(std::make_unique<GlobalService>());
        registry.put<UiPort>(std::make_unique<DialogUiPort>());
        registry.put<AgentPluginPort>(std::make_unique<AgentPluginPortAdapter>());
        registry.put(std::make_unique<PCDNService>(*global));
        controller = &registry.put(std::make_unique<EnvController>(*global));
        prepareMachine();
    }
    void TearDown() override {
        AgentPlugin::instance().closeSchedulerAgentStatusTask();
        EnvCheckDialog::finish();
        Registry::instance().clear();
    }

    // Nothing installed: no VirtualBox (neither registry entry nor VBoxManage), no VM
    // manager; their installers ship in the install folder, the agent in the work folder
    // comes up a few of its ticks after it starts.
    void prepareMachine() {
        qputenv("ProgramFiles", "C:\\Program Files");
        fake.setMachineRecord(kEnvironmentKey, QStringLiteral("Path"),
                              QStringLiteral("C:\\Windows"));
        fake.uninstallVirtualBox();
        fake.uninstallVmManager();
        fake.writeState(QStringLiteral("services.json"), Json::object());
        fake.writeState(QStringLiteral("kestrovan.json"),
                        Json{{"daemon", "up"}, {"settings", Json::object()}});
        fake.writeState(QStringLiteral("install.json"),
                        Json{{"binDir", fake.binDir().toStdString()}});
        // VirtualBox's installer is a program the client starts; the VM manager's a package.
        fake.installTool(folders.install(), QLatin1String(VirtualBoxPlugin::kInstallerName));
        QFile package(folders.install() + QLatin1Char('/') +
                      QLatin1String(KestroVanPlugin::kInstallerName));
        ASSERT_TRUE(package.open(QIODevice::WriteOnly));
        // The agent's folder as the installer leaves it beside the install folder.
        QDir().mkpath(QFileInfo(folders.install()).path() + QStringLiteral("/zelto_network_agent"));
        fake.installTool(folders.work(), QStringLiteral("agent.exe"));
        fake.addRule({{"tool", "agent.exe"},
                      {"continue", true},
                      {"upAfterTicks", 3},
                      {"agentId", kAgentId.toStdString()}});
        folders.installScanner();
        folders.addScript(QStringLiteral("start.bat"),
                          QByteArray("set \"VM_NAME=") + AgentIsolate::kNodeVmName + "\"\r\n");
    }

    const Steps& step(int index) const { return controller->state().steps().at(index); }
    bool shows(int index, bool passed) const {
        const QList<Steps>& steps = controller->state().steps();
        return steps.size() == 5 && steps.at(index).isActive && steps.at(index).status == passed;
    }
    // The step's button in the open dialog, as the user sees it.
    QAbstractButton* button(int index, const QString& name) const {
        EnvCheckDialog* dialog = EnvCheckDialog::current();
        if (!dialog) return nullptr;
        auto* row = dialog->findChild<QWidget*>(QStringLiteral("step%1").arg(index));
        return row ? row->findChild<QAbstractButton*>(name) : nullptr;
    }
    void openCheck() {
        TaskProbe<bool> opening(
            testing_support::ended(EnvCheckDialog::startCheck(*controller, *global, nullptr)));
        ASSERT_TRUE(driveUntil(clock, [&] { return opening.done(); }));
        ASSERT_NE(EnvCheckDialog::current(), nullptr);
    }
    // Waits for the step to fail, then presses its fix button; the calls start afresh.
    void fixThroughTheDialog(int index) {
        ASSERT_TRUE(driveUntil(clock, [&] { return shows(index, false); })) << index;
        EXPECT_EQ(global->pcdnStatus(), PcdnStatus::checkFailed);
        EXPECT_EQ(controller->state().currentStep(), index);
        QAbstractButton* fix = button(index, QStringLiteral("fix"));
        ASSERT_NE(fix, nullptr) << index;
        fake.clearCalls();
        fix->click();
    }

    NodeFolders folders;
    FakeWindows fake;
    TestClock clock;
    QWidget window;
    testing_support::DialogAnswers dialogAnswers;
    GlobalService* global = nullptr;
    EnvController* controller = nullptr;
};

}  // namespace

TEST_F(PcdnInteractiveStartTest, FromNothingInstalledToARunningAgentAndBack) {
    global->pcdnStatus = PcdnStatus::areaOpen;  // as the task page opens the check
    global->start();
    openCheck();

    // Step 0: VirtualBox missing; its installer runs (started directly, as elevated as the
    // client), and the step passes.
    fixThroughTheDialog(0);
    EXPECT_EQ(step(0).subtitle, QStringLiteral("pcd_notInstalled"));
    ASSERT_TRUE(driveUntil(clock, [&] { return shows(0, true); }));
    EXPECT_EQ(fake.callsOf(QLatin1String(VirtualBoxPlugin::kInstallerName)).size(), 1u)
        << fake.commandLines().join('\n').toStdString();
    EXPECT_TRUE(fake.commandLines().filter(QStringLiteral("powershell")).isEmpty());

    // Step 1: the VM manager missing; its installer runs and the restart is asked for.
    fixThroughTheDialog(1);
    dialogAnswers.answerNext(DialogChoice::confirm);
    ASSERT_TRUE(
        driveUntil(clock, [&] { return !fake.callsOf(QStringLiteral("shutdown")).empty(); }));
    const QString msi = QDir::toNativeSeparators(folders.install() + QLatin1Char('/') +
                                                 QLatin1String(KestroVanPlugin::kInstallerName));
    EXPECT_TRUE(fake.commandLines().contains(QStringLiteral("msiexec.exe /i ") + msi +
                                             QStringLiteral(" /L*V ") +
                                             KestroVanPlugin::installLogPath()));
    EXPECT_TRUE(fake.commandLines().contains(QStringLiteral("shutdown /r /f /t 0")));
    EXPECT_EQ(dialogAnswers.lastAnswered().message, QStringLiteral("pcd_task_restartComputer"));
    EXPECT_EQ(global->pcdnStatus(), PcdnStatus::checkFailed);

    // After the restart the user closes the failed check (allowed in status 5) and opens it
    // again. The VM manager's daemon has no driver yet.
    EnvCheckDialog::current()->findChild<QAbstractButton*>(QStringLiteral("close"))->click();
    ASSERT_EQ(EnvCheckDialog::current(), nullptr);
    openCheck();
    ASSERT_TRUE(driveUntil(clock, [&] { return shows(1, true); }));
    EXPECT_TRUE(step(0).status);

    // Step 2: the driver is set to VirtualBox after the VM manager's restart.
    fixThroughTheDialog(2);
    ASSERT_TRUE(driveUntil(clock, [&] { return shows(2, true); }));
    EXPECT_TRUE(
        fake.commandLines().contains(QStringLiteral("kestrovan set local.driver=virtualbox")));
    // The daemon goes down before the VM link is probed.
    fake.setDaemonDown(true);

    // Step 3: the VM manager does not answer; its service is restarted.
    fixThroughTheDialog(3);
    ASSERT_TRUE(driveUntil(clock, [&] { return shows(3, true); }));
    EXPECT_TRUE(fake.commandLines().contains(QStringLiteral("net start Kestrovan")));
    EXPECT_TRUE(fake.commandLines().contains(QStringLiteral("kestrovan list")));

    // Step 4: the agent starts with its command line and comes up; the main loop's process
    // check sees it, the watch passes the step and the dialog reports the PCDN side running.
    ASSERT_TRUE(
        driveUntil(clock, [&] { return !fake.callsOf(QStringLiteral("agent.exe")).empty(); }));
    const FakeWindows::Call agent = fake.callsOf(QStringLiteral("agent.exe")).front();
    EXPECT_EQ(agent.args,
              (QStringList{
                  QStringLiteral("--working-dir=") + QDir::toNativeSeparators(folders.work()),
                  QStringLiteral("--server-url=https://agent.example.test"), agent.args.value(2)}));
    EXPECT_TRUE(agent.args.value(2).startsWith(QStringLiteral("--log-path=")));
    EXPECT_EQ(agent.env.value(QStringLiteral("AGENT_IS_BOX")).toString(), QStringLiteral("true"));
    // A fixed step leaves the status of its failure until the watch sees the agent.
    EXPECT_EQ(global->pcdnStatus(), PcdnStatus::checkFailed);
    ASSERT_TRUE(driveUntil(
        clock, [&] { return global->pcdnStatus() == PcdnStatus::running; }, 60000));
    EXPECT_TRUE(global->isAgentRunning());
    EXPECT_TRUE(step(4).status);
    EXPECT_EQ(step(4).subtitle, QStringLiteral("pcd_task_success"));
    EXPECT_EQ(controller->state().currentStep(), 5);

    // The success countdown: 3, 3, 2, 1, and the dialog gone at 4 seconds.
    QList<int> shown;
    for (int second = 0; second < 4; ++second) {
        auto* line = EnvCheckDialog::current()->findChild<QLabel*>(QStringLiteral("closingLine"));
        ASSERT_NE(line, nullptr);
        shown << controller->state().countdown();
        EXPECT_TRUE(line->text().startsWith(QString::number(controller->state().countdown())));
        clock.advance(1s);
    }
    EXPECT_EQ(shown, (QList<int>{3, 3, 2, 1}));
    EXPECT_EQ(EnvCheckDialog::current(), nullptr);

    // The main loop learned the agent's id from its file.
    ASSERT_TRUE(driveUntil(clock, [&] { return global->isAgentIdKnown; }));
    EXPECT_EQ(global->agentId, kAgentId);

    // The stop leaves no agent, controller, VM or daemon running.
    fake.addVm(QLatin1String(AgentIsolate::kNodeVmName));
    fake.startProcess(QStringLiteral("kestrovand.exe"));
    TaskProbe<Result<>> stop(PCDNService::getInstance()->onStop());
    ASSERT_TRUE(driveUntil(clock, [&] { return stop.done(); }));
    EXPECT_TRUE(stop.value().has_value()) << stop.value().error().message.toStdString();
    EXPECT_EQ(global->pcdnStatus(), PcdnStatus::idle);
    EXPECT_TRUE(fake.runningImages().isEmpty()) << fake.runningImages().join(' ').toStdString();
    EXPECT_TRUE(fake.runningVms().isEmpty());
}

// The check's controller going while its start waits (as it does at exit) ends the start at
// its next step: nothing touches the controller's step list again and no step is checked.
TEST_F(PcdnInteractiveStartTest, AControllerGoneMidStartEndsTheStart) {
    global->pcdnStatus = PcdnStatus::areaOpen;
    TaskProbe<bool> starting(
        testing_support::ended(controller->onStartOperatingEnvironment([] {})));
    // The start waits for the listing of the agent's images.
    ASSERT_FALSE(starting.done());
    Registry::instance().remove<EnvController>();
    controller = nullptr;

    ASSERT_TRUE(driveUntil(clock, [&] { return starting.done(); }));
    EXPECT_TRUE(fake.callsOf(QStringLiteral("reg")).empty());
    EXPECT_TRUE(fake.callsOf(QStringLiteral("VBoxManage")).empty());
    EXPECT_EQ(global->pcdnStatus(), PcdnStatus::starting);
}

// The check closed while its failed step waits on the user's fix or retest ends the start,
// failed: nothing can tap those buttons any more, and no later step is checked.
TEST_F(PcdnInteractiveStartTest, ClosingTheCheckEndsAStartThatWaitsOnTheUser) {
    global->pcdnStatus = PcdnStatus::areaOpen;
    TaskProbe<bool> starting(
        testing_support::ended(controller->onStartOperatingEnvironment([] {})));
    ASSERT_TRUE(driveUntil(clock, [&] { return shows(0, false); }));
    EXPECT_FALSE(starting.done());
    controller->onCloseDoalog(&window);
    ASSERT_TRUE(driveUntil(clock, [&] { return starting.done(); }));
    EXPECT_EQ(global->pcdnStatus(), PcdnStatus::checkFailed);
    for (int later = 1; later < 5; ++later) EXPECT_FALSE(step(later).isActive) << later;
}

// VirtualBox installed beside the VM manager asks for a restart. Declined, the step waits
// on the restart as the current step (nothing runs on the next one), and its retest lets
// the run go on without one, here to the running agent.
TEST_F(PcdnInteractiveStartTest, ARestartDeclinedAfterVirtualBoxLeavesItsStepOnTheRestart) {
    fake.installVmManager();
    fake.setSetting(QStringLiteral("local.driver"), QStringLiteral("virtualbox"));
    global->pcdnStatus = PcdnStatus::areaOpen;
    global->start();
    openCheck();
    fixThroughTheDialog(0);
    dialogAnswers.answerNext(DialogChoice::cancel);
    ASSERT_TRUE(driveUntil(clock, [&] {
        return dialogAnswers.lastAnswered().message == QStringLiteral("pcd_task_restartComputer");
    }));
    ASSERT_TRUE(driveUntil(
        clock, [&] { return shows(0, false) && controller->state().currentStep() == 0; }));
    EXPECT_TRUE(fake.callsOf(QStringLiteral("shutdown")).empty());
    EXPECT_EQ(global->pcdnStatus(), PcdnStatus::checkFailed);
    EXPECT_EQ(step(0).subtitle, QStringLiteral("pcd_installed"));
    EXPECT_EQ(step(0).des, QStringLiteral("pcd_task_restartPending"));
    EXPECT_FALSE(step(1).isActive);
    QAbstractButton* restart = button(0, QStringLiteral("fix"));
    ASSERT_NE(restart, nullptr);
    EXPECT_EQ(restart->text(), Translation::instance().text(QStringLiteral("pcd_task_restart")));

    QAbstractButton* retest = button(0, QStringLiteral("retest"));
    ASSERT_NE(retest, nullptr);
    retest->click();
    ASSERT_TRUE(driveUntil(clock, [&] { return shows(1, true); }));
    EXPECT_TRUE(step(0).status);
    ASSERT_TRUE(driveUntil(
        clock, [&] { return global->pcdnStatus() == PcdnStatus::running; }, 60000));
    EXPECT_EQ(controller->state().currentStep(), 5);
}

// The failed step's two waiting buttons, each tapped twice while Windows holds the command
// it started and the check closed before the command ends: one command went, and its ending
// showed nothing (no check dialog, overlay or message dialog) on the window.
TEST_F(PcdnInteractiveStartTest,
       EachStepButtonTappedTwiceWithTheCheckClosedRunsOnceAndShowsNothing) {
    struct Row {
        const char* name;
        const char* button;
        // The command the button's flow waits on, and how many of them went.
        Json hold;
        std::function<qsizetype()> commands;
        // A button that the step drops while its flow runs, so that no second tap reaches it.
        bool hidesWhileItRuns;
    };
    const auto virtualBoxQueries = [&] {
        qsizetype count = 0;
        for (const FakeWindows::Call& call : fake.callsOf(QStringLiteral("reg")))
            if (call.args.contains(QStringLiteral("HKLM\\SOFTWARE\\Oracle\\VirtualBox"))) ++count;
        return count;
    };
    const Row rows[] = {
        {"fix: VirtualBox's installer", "fix",
         Json{{"tool", VirtualBoxPlugin::kInstallerName}, {"delayMs", 800}, {"continue", true}},
         [&] {
             return qsizetype(fake.callsOf(QLatin1String(VirtualBoxPlugin::kInstallerName)).size());
         },
         false},
        {"retest: VirtualBox's registry entry", "retest",
         Json{{"tool", "reg"},
              {"args", Json::array({"query", "HKLM\\SOFTWARE\\Oracle\\VirtualBox"})},
              {"delayMs", 800},
              {"continue", true}},
         virtualBoxQueries, true},
    };
    global->pcdnStatus = PcdnStatus::areaOpen;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        openCheck();
        ASSERT_TRUE(driveUntil(clock, [&] { return shows(0, false); }));
        fake.clearCalls();
        fake.addRule(row.hold);
        const QString name = QString::fromLatin1(row.button);
        QAbstractButton* control = button(0, name);
        ASSERT_NE(control, nullptr);
        control->click();
        if (row.hidesWhileItRuns) {
            EXPECT_EQ(button(0, name), nullptr);
        } else {
            ASSERT_EQ(button(0, name), control);
            control->click();
        }
        ASSERT_TRUE(driveUntil(clock, [&] { return row.commands() > 0; }));
        EnvCheckDialog::current()->findChild<QAbstractButton*>(QStringLiteral("close"))->click();
        ASSERT_EQ(EnvCheckDialog::current(), nullptr);
        // The held command ends, and a while more for anything its flow might still show.
        driveUntil(
            clock, [] { return false; }, 10000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(row.commands(), 1);
        EXPECT_EQ(EnvCheckDialog::current(), nullptr);
        EXPECT_FALSE(MessageDialog::isOpen());
        for (auto* overlay : window.findChildren<LoadingOverlayView*>())
            EXPECT_FALSE(overlay->isVisible()) << overlay->text().toStdString();
        fake.uninstallVirtualBox();
        global->pcdnStatus = PcdnStatus::areaOpen;
    }
}
