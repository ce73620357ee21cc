/*
 * Runs PCDNService's automatic start, interactive start, stop and proxy check against simulated
 * Windows tools, a local API server and a scripted UI port. The service reads its surroundings
 * through the Registry, which SetUp fills and TearDown clears, and reports through GlobalService's
 * status and a flow of log lines that lastFlow takes apart. Two kinds of time are in play:
 * commands and server replies take real time and are waited for, while the three-second watch and
 * the retries move when a test advances the clock. Table tests share one fixture between their
 * rows, so most call resetStandIns before each row.
 */
#include "services/pcdn_service.h"

#include "l10n/translation.h"
#include "plugins/agent_isolate.h"
#include "plugins/agent_plugin.h"
#include "plugins/base_plugin.h"
#include "plugins/step_check.h"
#include "services/agent_controller.h"
#include "services/env_state.h"
#include "services/global_service.h"
#include "services/pcdn_ports.h"
#include "services/ui_port.h"
#include "support/api_stand_in.h"
#include "support/drive_clock.h"
#include "support/fake_windows.h"
#include "support/log_capture.h"
#include "utils/registry.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::driveUntil;
using testing_support::TaskProbe;
using testing_support::waitUntil;
using Json = nlohmann::ordered_json;

namespace {

// The screens' port with scripted answers: the proxy warning's choice, and a record of
// the overlays shown and hidden.
class ScriptedUiPort : public UiPort {
public:
    // Choice::none stands for a warning that nobody answered, for instance because there was no
    // window.
    Choice proxyAnswer = Choice::none;
    int proxyWarnings = 0;
    QStringList overlays;
    int overlaysHidden = 0;

    QCoro::Task<bool> confirm(Question) override { co_return false; }
    // The returned function hides the overlay. Shown and hidden are recorded apart, so a test can
    // tell an overlay left open from one hidden twice.
    std::function<void()> showOverlay(const QString& text) override {
        overlays << text;
        return [this] { ++overlaysHidden; };
    }
    QCoro::Task<Choice> showMessage(Message) override { co_return Choice::none; }
    void dismissMessage() override {}
    QCoro::Task<Choice> proxyWarning() override {
        ++proxyWarnings;
        co_return proxyAnswer;
    }
};

class PcdnServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Registry& registry = Registry::instance();
        registry.clear();
        // GlobalService goes in first because the service is built with a reference to it.
        global = &registry.put(std::make_unique<GlobalService>());
        registry.put(std::make_unique<EnvState>());
        ui =
            static_cast<ScriptedUiPort*>(&registry.put<UiPort>(std::make_unique<ScriptedUiPort>()));
        service = &registry.put(std::make_unique<PCDNService>(*global));
        qputenv("ProgramFiles", "C:\\Program Files");
        fake.installTool(api.workFolder(), QStringLiteral("agent.exe"));
        // The real scanner program is copied in, since stopping reads the VM names from the
        // scripts with it. resetStandIns does not bring it back once a test has removed it.
        QFile::copy(QStringLiteral(PELLISK_PROGRAM),
                    api.workFolder() + QStringLiteral("/pellisk.exe"));
        fake.setSetting(QStringLiteral("local.driver"), QStringLiteral("virtualbox"));
    }
    void TearDown() override {
        AgentPlugin::instance().closeSchedulerAgentStatusTask();
        // Every agent started here ends, and its watch with it, while this test's clock
        // still runs the watch's time limit.
        TaskProbe<StatusResult> killing(AgentIsolate::killProcesses());
        killing.waitDone();
        // Each agent call should leave one exit line in the log. Comparing with >= keeps calls
        // that clearCalls has forgotten from holding up the wait.
        const auto ended = [this] {
            return LogCapture::plainTextLines()
                       .filter(QStringLiteral("runAgent :exitCode="))
                       .size() >= qsizetype(fake.callsOf(QStringLiteral("agent.exe")).size());
        };
        waitUntil(ended);
        // Comes last, because the agents' watches may still be running up to here and the service
        // must outlive them.
        Registry::instance().clear();
    }

    // The lines of the service's last logged flow.
    QStringList lastFlow() const {
        const QStringList messages = logs.messages(QStringLiteral("t3"));
        for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
            if (it->startsWith(QStringLiteral("[PCDN SERVICE]:")))
                return it->mid(15).split(QLatin1Char('\n'));
        }
        return {};
    }
    // Everything installed and answering, no rules, no calls, no overrides.
    void resetStandIns() {
        fake.writeState(QStringLiteral("rules.json"), Json::array());
        fake.installVirtualBox();
        fake.installVmManager();
        fake.setSetting(QStringLiteral("local.driver"), QStringLiteral("virtualbox"));
        // A stop stops the VM manager's service, and its daemon with it.
        fake.setService(QStringLiteral("Kestrovan"), QStringLiteral("running"));
        fake.setDaemonDown(false);
        fake.clearCalls();
        api.server().clearOverrides();
        logs.clear();
    }
    // The stop learns VM names from scripts like this one, not from the VM manager. A script can
    // therefore name a VM that does not exist, which some tests use.
    void addVmScript(const QString& vm) const {
        QDir().mkpath(api.workFolder() + QStringLiteral("/apps"));
        QFile script(api.workFolder() + QStringLiteral("/apps/") + vm + QStringLiteral(".bat"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("set \"VM_NAME=" + vm.toUtf8() + "\"\r\n");
    }
    // Returns once the start's own task is over. On success the agent's watch goes on after that
    // and needs clock.advance to move; `hide` is called when the watch sees the agent.
    void startAuto(bool skipAreaCheck, std::function<void()> hide = {}) {
        TaskProbe<bool> flow(testing_support::ended(
            service->startAutoEarningProcess(skipAreaCheck, std::move(hide))));
        // The automatic start waits on nothing but its commands: the test clock stands.
        ASSERT_TRUE(flow.waitDone(30000));
    }

    ApiStandIn api;
    FakeWindows fake;
    TestClock clock;
    LogCapture logs;
    GlobalService* global = nullptr;
    ScriptedUiPort* ui = nullptr;
    PCDNService* service = nullptr;
};

}  // namespace

TEST_F(PcdnServiceTest, AutomaticStartEndsAtTheFirstFailedProbe) {
    struct Row {
        const char* name;
        std::function<void(FakeWindows&, FakeApiServer&)> setUp;
        bool skipAreaCheck;
        PcdnStatus status;
        QString lastLine;
    };
    // Each row breaks one probe and leaves the others working, so the flow's last line tells which
    // probe ended the start. The area check is skipped in all rows but the first, and those rows
    // end as areaOpen.
    const std::vector<Row> rows = {
        {"area closed",
         [](FakeWindows&, FakeApiServer& server) {
             server.setData(QStringLiteral("/api/network/check_activity"), Json{{"open", false}});
         },
         false, PcdnStatus::areaClosed, QStringLiteral("auto start checkArea:false")},
        {"agent not killed",
         [](FakeWindows& f, FakeApiServer&) {
             // If the process list cannot be read, nobody knows whether an old agent still runs,
             // and that counts as not killed.
             f.addRule({{"tool", "tasklist"}, {"exitCode", 1}});
         },
         true, PcdnStatus::areaOpen, QStringLiteral("killProcesses error:")},
        {"VirtualBox missing", [](FakeWindows& f, FakeApiServer&) { f.uninstallVirtualBox(); },
         true, PcdnStatus::areaOpen, QStringLiteral("is VirtualBox Installed:false")},
        {"VM manager missing", [](FakeWindows& f, FakeApiServer&) { f.uninstallVmManager(); }, true,
         PcdnStatus::areaOpen, QStringLiteral("is KestroVan Installed:false")},
        {"wrong driver",
         [](FakeWindows& f, FakeApiServer&) {
             f.setSetting(QStringLiteral("local.driver"), QStringLiteral("hyperv"));
         },
         true, PcdnStatus::areaOpen, QStringLiteral("get KestroVan LocalDrive:{status: false")},
        {"VM manager not answering",
         [](FakeWindows& f, FakeApiServer&) {
             f.addRule({{"tool", "kestrovan"},
                        {"args", {"list"}},
                        {"exitCode", 2},
                        {"stderr", "list failed: cannot connect to the kestrovan socket"}});
         },
         true, PcdnStatus::areaOpen, QStringLiteral("isVmRunning:")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        resetStandIns();
        row.setUp(fake, api.server());
        startAuto(row.skipAreaCheck);
        EXPECT_EQ(global->pcdnStatus(), row.status);
        ASSERT_FALSE(lastFlow().isEmpty());
        EXPECT_TRUE(lastFlow().last().startsWith(row.lastLine)) << lastFlow().last().toStdString();
        EXPECT_TRUE(fake.callsOf(QStringLiteral("agent.exe")).empty());
        if (row.status == PcdnStatus::areaClosed) {
            // The area check comes before the killing of old processes, so a closed area leaves
            // the machine untouched.
            EXPECT_TRUE(fake.commandLines().isEmpty());  // nothing killed or started
        }
    }
}

// An area check that errs (every try read a reply it could not understand) ends the
// automatic start as a closed area, with the error in the flow's last line; nothing is
// killed or started.
TEST_F(PcdnServiceTest, AnAutomaticStartWhoseAreaCheckErrsEndsAsAClosedArea) {
    // Text where a boolean belongs. Given without a count, the reply holds for each retry as well.
    api.server().setData(QStringLiteral("/api/network/check_activity"), Json{{"open", "yes"}});
    TaskProbe<bool> flow(testing_support::ended(service->startAutoEarningProcess(false, {})));
    // The check's retries wait on the test clock.
    for (int second = 0; second < 30 && !flow.done(); ++second) {
        testing_support::waitUntil([&] { return flow.done(); }, 200);
        clock.advance(1s);
    }
    ASSERT_TRUE(flow.waitDone());
    EXPECT_EQ(global->pcdnStatus(), PcdnStatus::areaClosed);
    ASSERT_FALSE(lastFlow().isEmpty());
    EXPECT_TRUE(lastFlow().last().startsWith(QStringLiteral("checkArea error:")))
        << lastFlow().last().toStdString();
    EXPECT_TRUE(fake.commandLines().isEmpty());
}

TEST_F(PcdnServiceTest, AutomaticStartWatchesTheAgentForSixtyTicks) {
    startAuto(true);
    // The clock has not moved during the start, so this is also the moment the watch began.
    const QDateTime began = clock.now();
    ASSERT_TRUE(waitUntil([&] { return !fake.callsOf(QStringLiteral("agent.exe")).empty(); }));
    const FakeWindows::Call agent = fake.callsOf(QStringLiteral("agent.exe")).front();
    const QString work = QDir::toNativeSeparators(api.workFolder());
    EXPECT_EQ(agent.args.at(0), QStringLiteral("--working-dir=") + work);
    EXPECT_EQ(agent.args.at(1), QStringLiteral("--server-url=") + api.base());
    EXPECT_TRUE(agent.args.at(2).startsWith(QStringLiteral("--log-path=")));
    EXPECT_EQ(agent.env.value(QStringLiteral("AGENT_IS_BOX")).toString(), QStringLiteral("true"));

    // The agent never comes up: starting until the 60th tick, 180 s after the watch began.
    for (int tick = 1; tick < PCDNService::kAutoStartTicks; ++tick) clock.advance(3s);
    EXPECT_EQ(global->pcdnStatus(), PcdnStatus::starting);
    clock.advance(2999ms);
    EXPECT_EQ(global->pcdnStatus(), PcdnStatus::starting);
    clock.advance(1ms);
    EXPECT_EQ(began.msecsTo(clock.now()), 180000);
    EXPECT_EQ(global->pcdnStatus(), PcdnStatus::areaOpen);
    EXPECT_EQ(lastFlow().last(), QStringLiteral("auto start fail...."));
    // The area check was skipped, so killing old agents is the first thing in the flow.
    EXPECT_TRUE(lastFlow().first().startsWith(QStringLiteral("killProcesses:")));
    // The watch has ended: a later agent changes nothing.
    global->isAgentRunning = true;
    clock.advance(30s);
    EXPECT_EQ(global->pcdnStatus(), PcdnStatus::areaOpen);
}

// One automatic start at a time, and a stop ends the one under way: a second start while
// the first runs its probes or its watch starts nothing, and after the stop neither the
// probes nor the watch write over status 1.
TEST_F(PcdnServiceTest, AutomaticStartsRunOnceAtATimeAndEndWithAStop) {
    for (const bool duringWatch : {false, true}) {
        SCOPED_TRACE(duringWatch ? "stop during the watch" : "stop during the probes");
        resetStandIns();
        // Status and agent flag are not part of resetStandIns, and the previous round left the
        // status idle.
        global->pcdnStatus = PcdnStatus::areaOpen;
        global->isAgentRunning = false;
        const qsizetype refusedBefore =
            logs.messages(QStringLiteral("t3"))
                .filter(QStringLiteral("auto start: one is already under way"))
                .size();
        TaskProbe<bool> first(testing_support::ended(service->startAutoEarningProcess(true)));
        // Called while the first start is still in its probes: it ends at once and logs one
        // refusal.
        TaskProbe<bool> second(testing_support::ended(service->startAutoEarningProcess(true)));
        ASSERT_TRUE(second.waitDone(30000));
        EXPECT_EQ(logs.messages(QStringLiteral("t3"))
                      .filter(QStringLiteral("auto start: one is already under way"))
                      .size(),
                  refusedBefore + 1);
        if (duringWatch) {
            // The first start's task ends when its probes are through; the agent's launch may show
            // up a little later, so it is waited for separately.
            ASSERT_TRUE(first.waitDone(30000));
            ASSERT_TRUE(
                waitUntil([&] { return !fake.callsOf(QStringLiteral("agent.exe")).empty(); }));
        }
        TaskProbe<Result<>> stop(service->onStop());
        ASSERT_TRUE(stop.waitDone(30000));
        ASSERT_TRUE(first.waitDone(30000));
        // A stop during the probes keeps the agent from being launched at all; a stop during the
        // watch comes after the one launch.
        EXPECT_EQ(fake.callsOf(QStringLiteral("agent.exe")).size(), duringWatch ? 1u : 0u);
        global->isAgentRunning = true;
        // 200 s is longer than the whole 180 s watch. One that had survived the stop would write
        // running as soon as it saw the agent, so idle proves it is gone.
        clock.advance(200s);
        EXPECT_EQ(global->pcdnStatus(), PcdnStatus::idle);
        global->isAgentRunning = false;
    }
}

TEST_F(PcdnServiceTest, AutomaticStartSeesTheAgentAndHidesTheOverlayOnce) {
    int hidden = 0;
    startAuto(true, [&] { ++hidden; });
    // Three ticks pass without an agent, and the fourth below finds it.
    clock.advance(9s);
    EXPECT_EQ(global->pcdnStatus(), PcdnStatus::starting);
    EXPECT_EQ(hidden, 0);
    global->isAgentRunning = true;
    clock.advance(3s);
    EXPECT_EQ(global->pcdnStatus(), PcdnStatus::running);
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(lastFlow().last(), QStringLiteral("auto start ok...."));
    // Past the watch's 180 s limit: having succeeded, it must neither hide the overlay again nor
    // time out.
    clock.advance(200s);
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(global->pcdnStatus(), PcdnStatus::running);
}

// Something the automatic start runs throws (here the caller's overlay as it is hidden):
// the start ends, logged with the error, and is no longer marked running, so the next
// start is not refused.
TEST_F(PcdnServiceTest, AnAutomaticStartThatThrowsEndsAndTheNextOneRuns) {
    // The start itself succeeds, because the overlay is hidden later, from the watch's tick that
    // sees the agent.
    startAuto(true, [] { throw std::runtime_error("the overlay went"); });
    global->isAgentRunning = true;
    clock.advance(3s);
    EXPECT_EQ(lastFlow().last(), QStringLiteral("auto start catch:the overlay went"));
    // The status was already running when the overlay threw, and the error does not take it back.
    EXPECT_EQ(global->pcdnStatus(), PcdnStatus::running);
    global->isAgentRunning = false;

    // Compared before and after, since the captured log is not cleared between the two starts.
    const qsizetype refused =
        logs.messages(QStringLiteral("t3")).filter(QStringLiteral("already under way")).size();
    startAuto(true);
    EXPECT_EQ(
        logs.messages(QStringLiteral("t3")).filter(QStringLiteral("already under way")).size(),
        refused);
    EXPECT_EQ(global->pcdnStatus(), PcdnStatus::starting);
    global->isAgentRunning = true;
    clock.advance(3s);
    EXPECT_EQ(lastFlow().last(), QStringLiteral("auto start ok...."));
}

// An agent that may still run stops the interactive start as it stops the automatic one.
TEST_F(PcdnServiceTest, InteractiveStartStopsWhenTheAgentMayStillRunAndSaysWhy) {
    struct Row {
        const char* name;
        Json rule;
        // A refused kill needs an agent to be refused for; a failed listing stops the start even
        // with none running.
        bool agentRunning;
    };
    const Row rows[] = {
        {"listing failed", {{"tool", "tasklist"}, {"exitCode", 1}}, false},
        {"kill refused", {{"tool", "taskkill"}, {"exitCode", 1}}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        resetStandIns();
        if (row.agentRunning) fake.startProcess(QStringLiteral("agent.exe"));
        fake.addRule(row.rule);
        BasePlugin plugin;
        EnvState& state = Registry::instance().get<EnvState>();
        // Collects the outcomes reported to the caller, so a missing or repeated call would show
        // as well as a wrong value.
        std::vector<bool> results;
        TaskProbe<bool> run(testing_support::ended(service->startEarningProcess(
            plugin, state, [&results](bool ok) { results.push_back(ok); })));
        ASSERT_TRUE(run.waitDone(30000));
        EXPECT_EQ(results, std::vector<bool>{false});
        EXPECT_EQ(global->pcdnStatus(), PcdnStatus::checkFailed);
        ASSERT_FALSE(lastFlow().isEmpty());
        EXPECT_TRUE(lastFlow().last().startsWith(QStringLiteral("killProcesses error:")))
            << lastFlow().last().toStdString();
        // The step checks query the registry through reg, so no such call means that none of them
        // began.
        EXPECT_TRUE(fake.callsOf(QStringLiteral("reg")).empty());  // no step was checked
        EXPECT_FALSE(lastFlow().contains(QStringLiteral("run agent....")));
        // The dialog shows the steps, the first failed with the reason, in a status in which
        // it may be closed.
        ASSERT_EQ(state.steps().size(), 5);
        EXPECT_TRUE(state.steps()[0].isActive);
        EXPECT_FALSE(state.steps()[0].status);
        EXPECT_EQ(state.steps()[0].des,
                  std::optional<QString>(QStringLiteral("pcd_killAgentError")));
        EXPECT_EQ(state.currentStep(), 0);
        for (int i = 1; i < 5; ++i) EXPECT_FALSE(state.steps()[i].isActive) << i;
        // The last row's rule would otherwise still refuse the kill that TearDown relies on.
        fake.writeState(QStringLiteral("rules.json"), Json::array());
    }
}

// A step that fails and waits on the user ends the run, failed, with no later step checked:
// when its fix cannot mend it, and when the check that shows its buttons closes.
TEST_F(PcdnServiceTest, InteractiveStartEndsAtAFailedStepAndRunsNoLaterStep) {
    struct Row {
        const char* name;
        // What the user does while the failed step waits: presses the step's button or closes the
        // check.
        std::function<void(EnvState&)> end;
    };
    const Row rows[] = {
        // VirtualBox present, the VM manager missing and its installer not shipped: the fix
        // cannot install it.
        {"the fix cannot mend it", [](EnvState& state) { state.steps().at(1).onTap(); }},
        {"the check closed", [](EnvState&) { step_check::endWaitingSteps(); }},
    };
    // Removed once for both rows. resetStandIns would install the VM manager again, so the loop
    // clears just the recorded calls.
    fake.uninstallVmManager();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake.clearCalls();
        BasePlugin plugin;
        EnvState& state = Registry::instance().get<EnvState>();
        std::vector<bool> results;
        TaskProbe<bool> run(testing_support::ended(service->startEarningProcess(
            plugin, state, [&results](bool ok) { results.push_back(ok); })));
        // Set before the first command has finished, as nothing has been waited for yet.
        EXPECT_EQ(global->pcdnStatus(), PcdnStatus::starting);
        // Both the commands and the clock have to move for the steps to get this far, hence
        // driveUntil. Step 0 passes and step 1, the VM manager, fails.
        ASSERT_TRUE(driveUntil(
            clock, [&] { return state.steps().size() == 5 && state.steps().at(1).isActive; }));
        EXPECT_TRUE(state.steps().at(0).status);
        EXPECT_FALSE(state.steps().at(1).status);
        EXPECT_EQ(global->pcdnStatus(), PcdnStatus::checkFailed);
        // The run is still open: the failed status is shown already, but the caller hears nothing
        // until the step's wait ends.
        EXPECT_TRUE(results.empty());

        // Neither way repairs the step, so both have to close the run with one false.
        row.end(state);
        ASSERT_TRUE(driveUntil(clock, [&] { return run.done(); }));
        EXPECT_EQ(results, std::vector<bool>{false});
        for (int later = 2; later < 5; ++later)
            EXPECT_FALSE(state.steps().at(later).isActive) << later;
        EXPECT_TRUE(fake.callsOf(QStringLiteral("agent.exe")).empty());
        EXPECT_TRUE(lastFlow().last().startsWith(QStringLiteral("checkKestroVanInstalled:")));
        EXPECT_EQ(lastFlow().first(), QStringLiteral("startEarningProcess:"));
    }
}

TEST_F(PcdnServiceTest, StopEndsTheAgentEveryVmAndTheDaemon) {
    for (const QString& vm : {QStringLiteral("vm-a"), QStringLiteral("vm-b")}) {
        fake.addVm(vm);
        addVmScript(vm);
    }
    for (const QString& image : {QStringLiteral("agent.exe"), QStringLiteral("controller.exe"),
                                 QStringLiteral("kestrovand.exe")})
        fake.startProcess(image);
    global->pcdnStatus = PcdnStatus::running;
    global->isAgentRunning = true;
    global->isAgentOnline = true;

    TaskProbe<Result<>> stop(service->onStop());
    // Checked before waiting: the status turns idle as the stop is called, not when its commands
    // are through.
    EXPECT_EQ(global->pcdnStatus(), PcdnStatus::idle);
    ASSERT_TRUE(stop.waitDone(30000));
    EXPECT_TRUE(stop.value().has_value()) << stop.value().error().message.toStdString();
    EXPECT_TRUE(fake.runningVms().isEmpty());
    EXPECT_TRUE(fake.runningImages().isEmpty()) << fake.runningImages().join(' ').toStdString();
    // Process ids differ between runs and are replaced by <id>. The commands are looked up one by
    // one, so their order and further commands do not matter.
    const QStringList lines = FakeWindows::idsHidden(fake.commandLines());
    for (const QString& expected :
         {QStringLiteral("taskkill /F /IM agent.exe /FI PID eq <id>"),
          QStringLiteral("taskkill /F /IM controller.exe /FI PID eq <id>"),
          QStringLiteral("kestrovan stop --force vm-a"),
          QStringLiteral("kestrovan stop --force vm-b"),
          QStringLiteral("kestrovan list --format json")})
        EXPECT_TRUE(lines.contains(expected)) << expected.toStdString();
    EXPECT_FALSE(global->isAgentRunning());
    EXPECT_FALSE(global->isAgentOnline());
    EXPECT_EQ(ui->overlays,
              QStringList{Translation::instance().text(QStringLiteral("stopRunning"))});
    // One overlay was shown and one hidden, so it did not outlast the stop.
    EXPECT_EQ(ui->overlaysHidden, 1);
}

// The stop after the client was restarted: the agent and controller the earlier run started,
// and the VM manager's daemon that its service manager started, are all ended, the service
// stopped through the service manager; another account's programs of those names stay.
TEST_F(PcdnServiceTest, StopAfterARestartEndsWhatTheEarlierRunLeft) {
    fake.addVm(QStringLiteral("vm-a"));
    addVmScript(QStringLiteral("vm-a"));
    // The daemon runs as the service's child here, so stopping the service has to take it along.
    fake.startVmManagerService();
    fake.startProcess(QStringLiteral("agent.exe"));
    fake.startProcess(QStringLiteral("controller.exe"));
    const QStringList others{QStringLiteral("agent.exe"), QStringLiteral("controller.exe"),
                             QStringLiteral("kestrovand.exe")};
    for (const QString& image : others) fake.startForeignProcess(image);
    // Three images of this account and the same three of another.
    ASSERT_EQ(fake.runningImages().size(), 6);

    TaskProbe<Result<>> stop(service->onStop());
    ASSERT_TRUE(stop.waitDone(30000));
    EXPECT_TRUE(stop.value().has_value()) << stop.value().error().message.toStdString();
    EXPECT_TRUE(fake.runningVms().isEmpty());
    EXPECT_EQ(fake.serviceState(QStringLiteral("Kestrovan")), QStringLiteral("stopped"));
    QStringList left = fake.runningImages();
    // `others` is already in alphabetical order, so sorting is enough for the comparison. One of
    // each name must be left.
    left.sort();
    EXPECT_EQ(left, others);
}

TEST_F(PcdnServiceTest, StopThatLeavesSomethingRunningSaysWhat) {
    struct Row {
        const char* name;
        std::function<void(FakeWindows&)> setUp;
        QString left;  // empty: a complete stop
    };
    const std::vector<Row> rows = {
        {"agent refuses to end",
         [](FakeWindows& f) {
             // The arguments limit the refusal to agent.exe; killing other images still works.
             f.addRule(
                 {{"tool", "taskkill"}, {"args", {"/F", "/IM", "agent.exe"}}, {"exitCode", 1}});
         },
         QStringLiteral("agent.exe")},
        {"VM refuses to stop",
         [](FakeWindows& f) {
             f.addRule({{"tool", "kestrovan"},
                        {"args", {"stop"}},
                        {"exitCode", 1},
                        {"stderr", "error: busy"}});
         },
         QStringLiteral("VM vm-a")},
        {"a name the VM manager never had", [](FakeWindows&) {}, QString()},
        // Ended by the client is only what it started; another account's agent is no
        // part of the stop.
        {"another account's agent",
         [](FakeWindows& f) { f.startForeignProcess(QStringLiteral("agent.exe")); }, QString()},
        // A daemon that its service's stop leaves (started apart from it) and that refuses
        // to end as well.
        {"the daemon refuses to end",
         [](FakeWindows& f) {
             f.addRule({{"tool", "taskkill"},
                        {"args", {"/F", "/IM", "kestrovand.exe"}},
                        {"exitCode", 1}});
         },
         QStringLiteral("kestrovand.exe")},
    };
    // Written once, because resetStandIns leaves the work folder alone. No VM called vm-ghost is
    // ever added, so each row also covers a name without a VM.
    addVmScript(QStringLiteral("vm-a"));
    addVmScript(QStringLiteral("vm-ghost"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        resetStandIns();
        // Each row needs its own VM and processes, since the stop of the row before has ended most
        // of them.
        fake.addVm(QStringLiteral("vm-a"));
        fake.startProcess(QStringLiteral("agent.exe"));
        fake.startProcess(QStringLiteral("kestrovand.exe"));
        row.setUp(fake);
        global->isAgentRunning = true;
        TaskProbe<Result<>> stop(service->onStop());
        ASSERT_TRUE(stop.waitDone(30000));
        // Even an incomplete stop leaves the client's own state stopped; what is left is told by
        // the error alone.
        EXPECT_EQ(global->pcdnStatus(), PcdnStatus::idle);
        EXPECT_FALSE(global->isAgentRunning());
        if (row.left.isEmpty()) {
            EXPECT_TRUE(stop.value().has_value()) << stop.value().error().message.toStdString();
            // Converting to std::string makes this compare the text, not two pointers. The agent
            // that may stay is the other account's.
            EXPECT_EQ(fake.runningImages(), row.name == std::string("another account's agent")
                                                ? QStringList{QStringLiteral("agent.exe")}
                                                : QStringList());
            continue;
        }
        ASSERT_FALSE(stop.value().has_value());
        EXPECT_TRUE(stop.value().error().message.contains(row.left))
            << stop.value().error().message.toStdString();
        // A VM that the manager does not know has nothing to stop and must not be reported as left
        // running.
        EXPECT_FALSE(stop.value().error().message.contains(QStringLiteral("vm-ghost")));
    }
}

// Without VM names to go by, the stop still ends the agent and the VM manager's daemon,
// hides its overlay and leaves the PCDN side stopped.
TEST_F(PcdnServiceTest, StopWithoutVmNamesStillEndsTheAgentAndTheDaemon) {
    struct Row {
        const char* name;
        std::function<void(const QString& work)> setUp;
        bool listingFails;  // the names could not be learned at all
    };
    // The order matters: what these rows delete is not restored by resetStandIns, so each row
    // leaves less than the one before, and the row that removes the whole folder has to be last.
    const std::vector<Row> rows = {
        {"no script names a VM", [](const QString&) {}, false},
        {"the scanner is missing",
         [](const QString& work) { QFile::remove(work + QStringLiteral("/pellisk.exe")); }, false},
        {"the work folder is gone", [](const QString& work) { QDir(work).removeRecursively(); },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        resetStandIns();
        fake.startProcess(QStringLiteral("agent.exe"));
        fake.startProcess(QStringLiteral("controller.exe"));
        fake.startProcess(QStringLiteral("kestrovand.exe"));
        row.setUp(api.workFolder());
        global->pcdnStatus = PcdnStatus::running;
        global->isAgentRunning = true;
        global->isAgentOnline = true;
        // The port's counters add up over the rows and would otherwise still hold the previous
        // row's overlay.
        ui->overlays.clear();
        ui->overlaysHidden = 0;

        TaskProbe<Result<>> stop(service->onStop());
        ASSERT_TRUE(stop.waitDone(30000));
        EXPECT_EQ(global->pcdnStatus(), PcdnStatus::idle);
        EXPECT_FALSE(global->isAgentRunning());
        EXPECT_FALSE(global->isAgentOnline());
        EXPECT_TRUE(fake.runningImages().isEmpty()) << fake.runningImages().join(' ').toStdString();
        // No names, so no single VM is addressed, though the agent, the controller and the daemon
        // have still ended.
        EXPECT_TRUE(fake.commandLines().filter(QStringLiteral("kestrovan stop")).isEmpty());
        EXPECT_EQ(ui->overlays.size(), 1);
        EXPECT_EQ(ui->overlaysHidden, 1);
        // A missing scanner counts as having no names, and the stop is complete. A missing work
        // folder means that the names could not be learned, and the stop says so in its error,
        // although it ended the processes just the same.
        if (row.listingFails) {
            ASSERT_FALSE(stop.value().has_value());
            EXPECT_TRUE(stop.value().error().message.contains(QStringLiteral("VM names")))
                << stop.value().error().message.toStdString();
        } else {
            EXPECT_TRUE(stop.value().has_value()) << stop.value().error().message.toStdString();
        }
    }
}

TEST_F(PcdnServiceTest, ProxyCheckAlwaysAnswers) {
    using Choice = UiPort::Choice;
    struct Row {
        const char* name;
        std::optional<Json> probe;  // none: the probe script is missing
        // True for the check before a start, false for the repeated check of the running loop.
        bool isNext;
        Choice choice;
        // Whether the caller goes on. In the start, confirm and close hold it back; in the loop
        // the answer stays true, and confirm stops the PCDN side by itself.
        bool answer;
        bool warned;
        bool stops;
    };
    const Json inUse{
        {"local_ip", "192.168.1.20"}, {"proxy_ip", "10.1.2.3"}, {"proxy_working", true}};
    // The probe may give the flag as text as well as a boolean; both count as a working proxy.
    const Json textInUse{{"proxy_ip", "10.1.2.3"}, {"proxy_working", "true"}};
    // Without a known address the flag is not enough, and no warning is shown.
    const Json unknownAddress{{"proxy_ip", "unknown"}, {"proxy_working", "true"}};
    const Json direct{{"proxy_ip", "unknown"}, {"proxy_working", false}};
    const std::vector<Row> rows = {
        {"no probe answer", std::nullopt, false, Choice::confirm, true, false, false},
        {"no proxy", direct, true, Choice::confirm, true, false, false},
        {"\"true\" with an unknown address", unknownAddress, true, Choice::confirm, true, false,
         false},
        {"start: confirm holds the start", textInUse, true, Choice::confirm, false, true, false},
        {"cancel goes on", inUse, true, Choice::cancel, true, true, false},
        {"start: close holds the start", inUse, true, Choice::close, false, true, false},
        {"loop: close goes on", inUse, false, Choice::close, true, true, false},
        {"no window to warn in", inUse, true, Choice::none, true, true, false},
        {"loop: confirm stops the PCDN side", inUse, false, Choice::confirm, true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        resetStandIns();
        // Takes away the script of the previous row, so that the row without a probe really has
        // none.
        QFile::remove(api.folders().install() + QStringLiteral("/check_proxy_ip.bat"));
        if (row.probe) {
            fake.installTool(api.folders().install(), QStringLiteral("check_proxy_ip.bat"));
            fake.writeState(QStringLiteral("scripts.json"), Json{{"check_proxy_ip", *row.probe}});
        }
        // A running status makes an unwanted stop visible, as a stop would turn it idle.
        global->pcdnStatus = PcdnStatus::running;
        ui->proxyAnswer = row.choice;
        ui->proxyWarnings = 0;
        int shown = 0;
        TaskProbe<bool> check(service->checkProxy(row.isNext, [&] { ++shown; }));
        ASSERT_TRUE(check.waitDone(30000));
        EXPECT_EQ(check.value(), row.answer);
        // The callback fires once on each path, with or without a warning, so the caller can rely
        // on it even when the probe gives no answer.
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(ui->proxyWarnings, row.warned ? 1 : 0);
        // A stop runs to its end, when its overlay goes.
        const int hidden = ui->overlaysHidden;
        // The stop is not part of the awaited check, so it gets time of its own. In the other rows
        // the 200 ms give a stop started by mistake the chance to show; the result is ignored
        // because the checks below decide.
        waitUntil([&] { return ui->overlaysHidden > hidden; }, row.stops ? 30000 : 200);
        EXPECT_EQ(global->pcdnStatus(), row.stops ? PcdnStatus::idle : PcdnStatus::running);
        EXPECT_EQ(ui->overlaysHidden, hidden + (row.stops ? 1 : 0));
        // A warning that was not answered is logged as such, whatever kept it away.
        EXPECT_EQ(logs.messages(QStringLiteral("t3"))
                      .filter(QStringLiteral("[PCDN SERVICE]:proxy warning not answered"))
                      .size(),
                  row.warned && row.choice == Choice::none ? 1 : 0);
    }
}

TEST_F(PcdnServiceTest, AutomaticStartOutlivesAnAgentThatExits) {
    // The launched agent ends right away with exit code 3.
    fake.addRule(
        {{"tool", "agent.exe"}, {"continue", true}, {"exitAfterTicks", 0}, {"exitCode", 3}});
    startAuto(true);
    const auto exited = [] {
        return LogCapture::plainTextLines().filter(QStringLiteral("runAgent :exitCode=3")).size() ==
               1;
    };
    // Waiting for the logged exit makes sure that the ticks below run with the agent already gone.
    ASSERT_TRUE(waitUntil(exited));
    EXPECT_TRUE(fake.runningImages().isEmpty());
    // All 60 ticks pass without a running agent, so the start ends by its time limit, just as if
    // the agent had never come up.
    for (int tick = 0; tick < PCDNService::kAutoStartTicks; ++tick) clock.advance(3s);
    EXPECT_EQ(global->pcdnStatus(), PcdnStatus::areaOpen);
    EXPECT_EQ(lastFlow().last(), QStringLiteral("auto start fail...."));
}

TEST_F(PcdnServiceTest, PullInfoRefreshesTheAgentNodeThroughTheMainLoopsPort) {
    PCDNServicePortAdapter port;
    port.pullInfo(QStringLiteral("node-1"));  // no agent controller yet: nothing is asked
    // pullInfo gives back nothing to wait for, so the test lets 100 ms pass before it concludes
    // that no request was sent.
    waitUntil([] { return false; }, 100);
    EXPECT_TRUE(api.server().requestsTo(QStringLiteral("/api/network/node_info")).isEmpty());

    // Once it is in the Registry, the same port finds the controller; the port itself was made
    // before it.
    AgentController& controller =
        Registry::instance().put(std::make_unique<AgentController>(*global));
    port.pullInfo(QStringLiteral("node-1"));
    ASSERT_TRUE(waitUntil([&] {
        return !api.server().requestsTo(QStringLiteral("/api/network/node_info")).isEmpty();
    }));
    EXPECT_EQ(api.server()
                  .requestsTo(QStringLiteral("/api/network/node_info"))
                  .front()
                  .query()
                  .queryItemValue(QStringLiteral("node_id")),
              QStringLiteral("node-1"));
    // The refresh ends before the test does.
    ASSERT_TRUE(waitUntil([&] { return controller.nodeInfo().has_value(); }));
    // Leaves the refresh a little time to finish behind the stored node info, before TearDown
    // destroys the controller with the Registry.
    waitUntil([] { return false; }, 200);
}
