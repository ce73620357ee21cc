/*
 * Runs a real GlobalService on a hand-driven clock, with fakes in the Registry standing in for the
 * services it calls, and checks which calls its loop makes and at what second. SetUp registers the
 * fakes before the service is created; a test then sets the fakes' answers, starts the service,
 * advances the clock and reads the counters and lists the fakes kept. Ticks come every 5 s and
 * process checks every sixth tick, so the expected counts are spans divided by 5 or 30 s. The
 * storage side and the PCDN side of a tick are tested as separate runs: a failure or a hang in one
 * must leave the other going. The last two tests call the service directly, without starting the
 * loop.
 */
#include "services/global_service.h"

#include "common/clock.h"
#include "common/test_clock.h"
#include "services/main_loop_fakes.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/temp_folders.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// Notes the clock's time at the call, so that a test can subtract startMs and check the delay to
// the millisecond.
QCoro::Task<bool> FakePcdnService::checkProxy() {
    proxyChecksAtMs << nowMs();
    co_return true;
}

namespace {

// The clock is a member, so it exists before SetUp creates the fakes; their gates ask
// Clock::instance() for a timer as they are constructed.
class MainLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry is shared by the whole process, so what an earlier test registered has to
        // go first.
        Registry::instance().clear();
        ASSERT_TRUE(PreferencesHelper::init());
        daemon = put<DaemonServicePort>(std::make_unique<FakeDaemonService>());
        notices = put<NoticeControllerPort>(std::make_unique<FakeNoticeController>());
        app = put<AppControllerPort>(std::make_unique<FakeAppController>());
        miner = put<MinerBridgePort>(std::make_unique<FakeMinerBridge>());
        agent = put<AgentPluginPort>(std::make_unique<FakeAgentPlugin>());
        pcdn = put<PCDNServicePort>(std::make_unique<FakePcdnService>());
        service = std::make_unique<GlobalService>();
        startMs = nowMs();
    }

    // Opens the gates and steps the clock by zero, so that calls still waiting in a fake finish
    // while the service and the fakes exist. The service goes before the registry, which owns the
    // fakes. The daemon and agent fakes are used here, so a test must not remove these two from
    // the registry.
    void TearDown() override {
        daemon->gate.release();
        agent->gate.release();
        agent->bindGate.release();
        clock.advance(0ms);
        service.reset();
        Registry::instance().clear();
    }

    // Registers the fake under its port, the type the service looks up, and returns a borrowed
    // pointer for the test. The pointer is taken before the move, which leaves the unique_ptr
    // empty.
    template <class Port, class Fake>
    Fake* put(std::unique_ptr<Fake> fake) {
        Fake* raw = fake.get();
        Registry::instance().put<Port>(std::move(fake));
        return raw;
    }

    // A factory of `Fake` controllers that counts what it made and keeps the last.
    template <class Fake>
    static auto countingFactory(int& created, Fake*& made) {
        // Both variables are captured by reference and must live as long as the loop may call the
        // factory. `made` is borrowed: ownership leaves with the returned unique_ptr.
        return [&created, &made] {
            ++created;
            auto fake = std::make_unique<Fake>();
            made = fake.get();
            return fake;
        };
    }

    // The span counts from this start, so a test that replaces the service in a loop gets a fresh
    // 5 s and 30 s rhythm for each row.
    void runFor(std::chrono::milliseconds span) {
        service->start();
        clock.advance(span);
    }

    TempFolders folders;
    TestClock clock;
    LogCapture logs;
    // Borrowed from the registry; a test that removes a port has to stop using its pointer here.
    FakeDaemonService* daemon = nullptr;
    FakeNoticeController* notices = nullptr;
    FakeAppController* app = nullptr;
    FakeMinerBridge* miner = nullptr;
    FakeAgentPlugin* agent = nullptr;
    FakePcdnService* pcdn = nullptr;
    std::unique_ptr<GlobalService> service;
    qint64 startMs = 0;
};

TEST_F(MainLoopTest, TicksEveryFiveSecondsFromStart) {
    service->start();
    clock.advance(4999ms);
    EXPECT_EQ(daemon->checks, 0);
    clock.advance(1ms);
    EXPECT_EQ(daemon->checks, 1);
    clock.advance(1h);
    // Nothing runs at the start itself: the first tick is at 5 s, and the hour adds 3600 / 5 =
    // 720.
    EXPECT_EQ(daemon->checks, 1 + 720);
    EXPECT_EQ(miner->activations, 721);
    EXPECT_EQ(app->checks.size(), 721);
    EXPECT_TRUE(app->checks.front());  // the throttled form
}

TEST_F(MainLoopTest, StartingAgainReplacesTheTask) {
    service->start();
    clock.advance(3s);
    service->start();
    // Now 6 s after the first start, but 3 s after the second. The replaced task would have ticked
    // at 5 s; the new one is due at 8 s.
    clock.advance(3s);
    EXPECT_EQ(daemon->checks, 0);
    clock.advance(2s);
    EXPECT_EQ(daemon->checks, 1);
}

TEST_F(MainLoopTest, NoNodeInformationUntilAnAgentIdIsFound) {
    // An id of blanks counts as none, so the four ticks in 20 s each read the file again.
    agent->agentIdFile = QStringLiteral("   ");
    runFor(20s);
    EXPECT_TRUE(pcdn->pulls.isEmpty());
    EXPECT_FALSE(service->isAgentIdKnown);
    EXPECT_EQ(agent->idReads, 4);

    agent->agentIdFile = QStringLiteral(" node-7\n");
    clock.advance(5s);
    // The id is trimmed before it is kept and passed on.
    EXPECT_EQ(pcdn->pulls, QStringList{QStringLiteral("node-7")});
    EXPECT_TRUE(service->isAgentIdKnown);

    // A later change of the id file is not noticed: the id is read no more.
    agent->agentIdFile = QStringLiteral("node-8");
    clock.advance(15s);
    EXPECT_EQ(agent->idReads, 5);
    // One pull at the tick that found the id and three in the 15 s after it, all with the
    // remembered id.
    EXPECT_EQ(pcdn->pulls, QStringList(4, QStringLiteral("node-7")));
}

TEST_F(MainLoopTest, AFailedIdReadIsLoggedAndChangesNothing) {
    agent->readFailure = QStringLiteral("disk gone");
    runFor(5s);
    EXPECT_TRUE(
        logs.contains(QStringLiteral("[Global SERVICE]:Error reading agentId: disk gone\n"
                                     "GlobalService::checkAndUpdateAgentId")));
    EXPECT_FALSE(service->isAgentIdKnown);
    EXPECT_TRUE(service->agentId.isEmpty());
}

TEST_F(MainLoopTest, ProcessCheckEverySixthTick) {
    runFor(25s);
    EXPECT_TRUE(agent->processQueries.isEmpty());
    clock.advance(5s);
    EXPECT_EQ(agent->processQueries,
              (QStringList{QStringLiteral("agent.exe"), QStringLiteral("controller.exe")}));
    // The counter starts over at the check, which puts the next one six ticks later.
    EXPECT_EQ(service->processCheckElapsed, 0);
    clock.advance(1h);
    // The check at 30 s plus 3600 / 30 = 120 more, with two queries in each.
    EXPECT_EQ(agent->processQueries.size(), 2 * (1 + 120));
}

TEST_F(MainLoopTest, AgentRunsOnlyWhenBothProcessesRunAndChangesOnlyAtChecks) {
    struct Row {
        bool agentRuns;
        bool controllerRuns;
        bool running;
    };
    for (const Row& row :
         {Row{true, true, true}, Row{true, false, false}, Row{false, true, false}}) {
        SCOPED_TRACE(row.running);
        // A new service per row starts with the agent not running, so the state at 29 s can't be
        // left over from the row before.
        service = std::make_unique<GlobalService>();
        agent->agentRuns = row.agentRuns;
        agent->controllerRuns = row.controllerRuns;
        runFor(29s);
        EXPECT_FALSE(service->isAgentRunning());
        clock.advance(1s);
        EXPECT_EQ(service->isAgentRunning(), row.running);
    }
}

TEST_F(MainLoopTest, BindingIsRetriedUntilFourFailures) {
    agent->agentRuns = agent->controllerRuns = true;
    ASSERT_TRUE(PreferencesHelper::setString(QStringLiteral("bindKey"), QStringLiteral("key-1")));
    // Ten minutes hold 20 process checks. The fake refuses each binding by default, so the
    // attempts end through the failure limit and not for lack of time.
    runFor(10min);
    EXPECT_EQ(agent->boundKeys.size(), 4);
    EXPECT_EQ(service->bindFailureCount, 4);
    EXPECT_TRUE(logs.contains(QStringLiteral("T4Bind status: ")));
}

// A binding that waits long on the controller holds up neither the node information
// nor the process checks, and is not started again while it waits.
TEST_F(MainLoopTest, ASlowBindingLeavesTheTicksToRun) {
    agent->agentRuns = agent->controllerRuns = true;
    agent->agentIdFile = QStringLiteral("node-7");
    agent->bindGate.hang = true;
    ASSERT_TRUE(PreferencesHelper::setString(QStringLiteral("bindKey"), QStringLiteral("key-4")));
    // The first process check, at 30 s, finds both processes running and starts the binding, which
    // then waits at the gate.
    runFor(30s);
    ASSERT_EQ(agent->boundKeys.size(), 1);
    const qsizetype pulls = pcdn->pulls.size();
    const qsizetype queries = agent->processQueries.size();
    clock.advance(60s);
    // 60 s bring 12 ticks, each with a pull, and two process checks of two queries.
    EXPECT_EQ(pcdn->pulls.size(), pulls + 12);
    EXPECT_EQ(agent->processQueries.size(), queries + 2 * 2);
    // The fake's isBinding() stays false here, so it is the service's own record of its pending
    // binding that holds back a second one.
    EXPECT_EQ(agent->boundKeys.size(), 1);
    // A failure is counted when the answer arrives, not when the binding starts.
    EXPECT_EQ(service->bindFailureCount, 0);

    agent->bindGate.release();
    // release() just arms a timer of 0 ms; the waiting call resumes when the clock is stepped.
    clock.advance(0ms);
    EXPECT_EQ(service->bindFailureCount, 1);
    EXPECT_TRUE(logs.contains(QStringLiteral("T4Bind status: ")));
    clock.advance(30s);
    EXPECT_EQ(agent->boundKeys.size(), 2);
}

TEST_F(MainLoopTest, BindingStopsOnceRecordedAndNeverRunsWithoutAKey) {
    struct Row {
        const char* key;
        bool hasT4Bind;
        int binds;
    };
    for (const Row& row : {Row{"", false, 0}, Row{"key-2", true, 0}}) {
        SCOPED_TRACE(row.key);
        // The fake and the preferences outlive the row's service, so the list is cleared and both
        // preferences are written anew for each row.
        agent->boundKeys.clear();
        service = std::make_unique<GlobalService>();
        agent->agentRuns = agent->controllerRuns = true;
        PreferencesHelper::setString(QStringLiteral("bindKey"), QString::fromLatin1(row.key));
        PreferencesHelper::setBool(QStringLiteral("hasT4Bind"), row.hasT4Bind);
        runFor(5min);
        EXPECT_EQ(agent->boundKeys.size(), row.binds);
    }
}

// The binding wizard binds its new key meanwhile: the main loop's retry with the stored
// key does not run beside it, and runs again at its next check once that binding is over.
TEST_F(MainLoopTest, NoRetryBesideTheWizardsBinding) {
    agent->agentRuns = agent->controllerRuns = true;
    agent->bindingElsewhere = true;
    ASSERT_TRUE(PreferencesHelper::setString(QStringLiteral("bindKey"), QStringLiteral("key-5")));
    // Covers the checks at 30, 60, 90 and 120 s; the one at 150 s is the first after the other
    // binding ends.
    runFor(2min);
    EXPECT_TRUE(agent->boundKeys.isEmpty());
    agent->bindingElsewhere = false;
    clock.advance(30s);
    EXPECT_EQ(agent->boundKeys, QStringList{QStringLiteral("key-5")});
}

TEST_F(MainLoopTest, NoBindingWhileTheAgentIsDown) {
    // With a key stored, the agent being down is what prevents a binding in all 20 checks.
    PreferencesHelper::setString(QStringLiteral("bindKey"), QStringLiteral("key-3"));
    runFor(10min);
    EXPECT_TRUE(agent->boundKeys.isEmpty());
}

TEST_F(MainLoopTest, ProxyCheckThreeSecondsAfterTheFirstCheckPastSixHundredSeconds) {
    agent->agentRuns = agent->controllerRuns = true;
    service->pcdnStatus.set(PcdnStatus::running);
    // The extra 10 s leave room for the second proxy check, 3 s after the process check at 1200 s.
    runFor(20min + 10s);
    // Due at the process checks at 600 s and 1200 s, each run 3 s later.
    ASSERT_EQ(pcdn->proxyChecksAtMs.size(), 2);
    EXPECT_EQ(pcdn->proxyChecksAtMs[0] - startMs, 603000);
    EXPECT_EQ(pcdn->proxyChecksAtMs[1] - startMs, 1203000);
    EXPECT_FALSE(LogCapture::plainTextLines()
                     .filter(QStringLiteral("INFO[vpn]: checkProxy： 6;false"))
                     .isEmpty());
}

TEST_F(MainLoopTest, ProxyCheckNeedsStatusSixTheUsersConsentAndARunningAgent) {
    struct Row {
        const char* name;
        PcdnStatus status;
        bool checkVpm;
        bool agentRunning;
    };
    // Each row breaks one condition and keeps the other two met. A true check_vpm turns the proxy
    // check off.
    for (const Row& row : {Row{"area open", PcdnStatus::areaOpen, false, true},
                           Row{"do not remind", PcdnStatus::running, true, true},
                           Row{"agent down", PcdnStatus::running, false, false}}) {
        SCOPED_TRACE(row.name);
        pcdn->proxyChecksAtMs.clear();
        service = std::make_unique<GlobalService>();
        agent->agentRuns = agent->controllerRuns = row.agentRunning;
        service->pcdnStatus.set(row.status);
        PreferencesHelper::setBool(QStringLiteral("check_vpm"), row.checkVpm);
        // Goes well past 603 s, when the proxy check would have run had the conditions been met.
        runFor(15min);
        EXPECT_TRUE(pcdn->proxyChecksAtMs.isEmpty());
    }
}

TEST_F(MainLoopTest, NoticesOnlyWhileTheHomePageIsVisible) {
    runFor(30s);
    EXPECT_EQ(notices->fetches, 0);
    service->isHomeVisible.set(true);
    clock.advance(30s);
    // Visibility is looked at on each tick: the six ticks in view fetch once each, and the six
    // hidden ones are not made up for.
    EXPECT_EQ(notices->fetches, 6);
}

TEST_F(MainLoopTest, AMissingNoticeControllerIsCreatedAndAskedEvenWhileHidden) {
    Registry::instance().remove<NoticeControllerPort>();
    int created = 0;
    FakeNoticeController* made = nullptr;
    // The first factory makes the notice controller. The second stays empty because the app
    // controller is still registered.
    service = std::make_unique<GlobalService>(
        GlobalService::ControllerFactories{countingFactory(created, made), {}});
    runFor(5s);
    EXPECT_TRUE(logs.contains(QStringLiteral("NoticeController not registered")));
    ASSERT_EQ(created, 1);
    EXPECT_EQ(made->fetches, 1);
    // The loop registers what it made, so later ticks find it and follow the visibility rule
    // again.
    EXPECT_EQ(Registry::instance().find<NoticeControllerPort>(), made);
    clock.advance(5s);  // registered now, and the home page is hidden
    EXPECT_EQ(created, 1);
    EXPECT_EQ(made->fetches, 1);
}

TEST_F(MainLoopTest, AFailedVersionCheckIsLogged) {
    app->failure = QStringLiteral("no reply");
    runFor(5s);
    EXPECT_TRUE(logs.contains(QStringLiteral("Failed to check version: no reply")));
}

TEST_F(MainLoopTest, AFailedNoticeFetchIsLogged) {
    notices->failure = QStringLiteral("no notices");
    service->isHomeVisible.set(true);
    runFor(5s);
    EXPECT_EQ(notices->fetches, 1);
    EXPECT_TRUE(logs.contains(QStringLiteral("Failed to get notice: no notices")));
}

TEST_F(MainLoopTest, AMissingAppControllerIsMadeByTheLoopAndAsked) {
    Registry::instance().remove<AppControllerPort>();
    int created = 0;
    FakeAppController* made = nullptr;
    service = std::make_unique<GlobalService>(
        GlobalService::ControllerFactories{{}, countingFactory(created, made)});
    runFor(5s);
    EXPECT_TRUE(logs.contains(QStringLiteral("AppController not registered")));
    ASSERT_EQ(created, 1);
    // The new controller is asked in the same tick that made it, in the throttled form.
    EXPECT_EQ(made->checks, QList<bool>{true});
    EXPECT_EQ(Registry::instance().find<AppControllerPort>(), made);
}

// What a PCDN-side step throws ends that tick's run with one line; the next tick runs.
TEST_F(MainLoopTest, AThrowingPcdnStepIsLoggedAndTheNextTickRuns) {
    // An exception in a coroutine is rethrown to whoever awaits it, so it reaches the tick's run
    // and has to be caught there for the loop to go on.
    agent->queryThrows = QStringLiteral("query broke");
    runFor(30s);
    EXPECT_TRUE(logs.contains(QStringLiteral("_execute tasksT4 error: query broke")));
    agent->queryThrows.clear();
    agent->agentRuns = agent->controllerRuns = true;
    clock.advance(30s);
    EXPECT_TRUE(service->isAgentRunning());
}

// The storage check comes first on its side: when it fails, the notices, the version check and the
// miner activation of that tick are skipped. The PCDN side still makes its 6 pulls and its one
// process check in the 30 s.
TEST_F(MainLoopTest, AFailedStorageCheckCostsTheStorageSideOnly) {
    daemon->failure = QStringLiteral("daemon down");
    service->isHomeVisible.set(true);
    agent->agentIdFile = QStringLiteral("node-1");
    runFor(30s);
    EXPECT_EQ(notices->fetches, 0);
    EXPECT_TRUE(app->checks.isEmpty());
    EXPECT_EQ(miner->activations, 0);
    EXPECT_TRUE(logs.contains(QStringLiteral("_execute tasksT3 error: daemon down")));
    EXPECT_EQ(pcdn->pulls.size(), 6);
    EXPECT_EQ(agent->processQueries.size(), 2);
}

TEST_F(MainLoopTest, PcdnHintFollowsTheStorageNodeTheAgentAndTheDay) {
    service->isEdgeRunning.set(true);
    runFor(5s);
    EXPECT_TRUE(service->showPcdnTooltip());

    service->markTooltipClosedToday();
    EXPECT_FALSE(service->showPcdnTooltip());
    clock.advance(5s);
    // A tick works the hint out again, so the closing has to be remembered for the day and not
    // just clear the flag.
    EXPECT_FALSE(service->showPcdnTooltip());

    // The next day it comes back.
    clock.advance(24h);
    EXPECT_TRUE(service->showPcdnTooltip());

    agent->agentRuns = agent->controllerRuns = true;
    // The agent's state changes at process checks, so the hint may take up to 30 s to follow it.
    clock.advance(30s);
    EXPECT_TRUE(service->isAgentRunning());
    EXPECT_FALSE(service->showPcdnTooltip());
}

TEST_F(MainLoopTest, AHangingStorageCheckIsNotAskedAgainWhileItWaits) {
    daemon->gate.hang = true;
    runFor(2h);
    // 1440 ticks pass in the two hours, yet the check that is still waiting blocks a second one.
    EXPECT_EQ(daemon->checks, 1);
    EXPECT_EQ(daemon->inFlight, 1);
    // The PCDN side keeps its rhythm meanwhile.
    EXPECT_EQ(agent->processQueries.size(), 2 * 240);

    daemon->gate.release();
    clock.advance(0ms);
    // The zero step lets the old check finish; the next tick is then free to ask again.
    clock.advance(5s);
    EXPECT_EQ(daemon->checks, 2);
}

TEST_F(MainLoopTest, AHangingProcessQueryIsNotRepeatedAndTheCountersKeepTime) {
    agent->gate.hang = true;
    runFor(2h);
    // The two processes are asked about in turn, so the hang on the first keeps the second query
    // from being sent.
    EXPECT_EQ(agent->processQueries.size(), 1);
    EXPECT_EQ(agent->inFlight, 1);
    EXPECT_EQ(daemon->checks, 1440);  // the storage side is not held up

    agent->gate.release();
    clock.advance(0ms);
    // The interrupted check carries on with its second query, without a new tick.
    EXPECT_EQ(agent->processQueries.size(), 2);
    // Time went on: the next tick runs a check at once.
    clock.advance(5s);
    // The counters ran on during the wait, so a check is long overdue and comes after 5 s instead
    // of 30 s.
    EXPECT_EQ(agent->processQueries.size(), 4);
}

TEST_F(MainLoopTest, RunningAndOnlineWithoutNodeIdReadsTheConfigurationAgain) {
    struct Row {
        bool running;
        bool online;
        int reloads;
    };
    for (const Row& row : {Row{true, true, 1}, Row{true, false, 0}, Row{false, true, 0}}) {
        // Daemon fake and service are shared by the rows, so the count is reset, and each row has
        // to overwrite both flags of the one before.
        daemon->reloads = 0;
        testing_support::runTask(service->upDataRunStatus(row.running, row.online));
        EXPECT_EQ(service->isEdgeRunning(), row.running);
        EXPECT_EQ(service->isEdgeOnline(), row.online);
        EXPECT_EQ(daemon->reloads, row.reloads);
    }
}

TEST_F(MainLoopTest, IpErrorIsKeptAndLogged) {
    service->upDataIpError(QStringLiteral("ip limit"));
    EXPECT_EQ(service->ipError(), QStringLiteral("ip limit"));
    EXPECT_TRUE(logs.contains(QStringLiteral("[Global SERVICE]:_ip error: ip limit")));
}

}  // namespace
