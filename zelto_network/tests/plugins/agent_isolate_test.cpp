#include "plugins/agent_isolate.h"
#include "common/test_clock.h"
#include "platform/own_processes.h"
#include "plugins/own_images.h"
#include "support/fake_windows.h"
#include "support/node_folders.h"
#include "support/run_task.h"
#include "support/task_probe.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::TaskProbe;
using testing_support::waitUntil;
using Json = nlohmann::ordered_json;

namespace {

class AgentIsolateTest : public ::testing::Test {
protected:
    NodeFolders folders;
    FakeWindows fake;
};

// Puts state, name and message into one string, so a single comparison covers all three and tells
// a missing name, printed as null, from a name that is set.
QString text(const StatusResult& result) { return result.toString(); }

}  // namespace

TEST_F(AgentIsolateTest, KillProcessesWhenNothingRuns) {
    const StatusResult result = runTask(AgentIsolate::killProcesses());
    EXPECT_EQ(
        text(result),
        QStringLiteral("StatusResult{state: true, name: null, message: agent.exe not running}"));
    // Both images are looked up although the answer speaks only of agent.exe. The lines are sorted
    // because the two listings have no fixed order.
    QStringList lines = fake.commandLines();
    lines.sort();
    EXPECT_EQ(lines, (QStringList{QStringLiteral("tasklist /FI IMAGENAME eq agent.exe"),
                                  QStringLiteral("tasklist /FI IMAGENAME eq controller.exe")}));
}

// A listing that fails says nothing about the agent: it is a failure, never "not running".
TEST_F(AgentIsolateTest, AFailedProcessListingIsAFailure) {
    // The agent does run here, so an answer of "not running" would be plainly false. The failing
    // tasklist must stop the call before any taskkill, and the agent must still be up afterwards.
    fake.startProcess(QStringLiteral("agent.exe"));
    fake.addRule({{"tool", "tasklist"}, {"exitCode", 1}});
    const StatusResult result = runTask(AgentIsolate::killProcesses());
    EXPECT_EQ(text(result), QStringLiteral("StatusResult{state: false, name: null, message: Error "
                                           "killing agent.exe: tasklist failed (exit code 1)}"));
    EXPECT_TRUE(fake.callsOf(QStringLiteral("taskkill")).empty());
    EXPECT_EQ(fake.runningImages(), QStringList{QStringLiteral("agent.exe")});

    FakeWindows local;
    local.addRule({{"tool", "tasklist"}, {"exitCode", 1}, {"stderr", "ERROR: Access denied\r\n"}});
    EXPECT_EQ(runTask(AgentIsolate::killProcesses()).message,
              QStringLiteral("Error killing agent.exe: tasklist failed (exit code 1): ERROR: "
                             "Access denied"));
    // The instance count reports the same failure more briefly. Its message is "err:" with the
    // exit code, without the stderr text, so it cannot be mistaken for a number.
    EXPECT_EQ(text(runTask(AgentIsolate::killMainProcesses())),
              QStringLiteral("StatusResult{state: false, name: null, message: err:tasklist failed "
                             "(exit code 1)}"));
}

TEST_F(AgentIsolateTest, KillProcessesEndsBothImages) {
    fake.startProcess(QStringLiteral("agent.exe"));
    fake.startProcess(QStringLiteral("controller.exe"));
    // Two programs are ended but there is one answer, given in the agent's name. That name starts
    // with a space, which the comparison below includes.
    const StatusResult result = runTask(AgentIsolate::killProcesses());
    EXPECT_TRUE(result.state);
    EXPECT_EQ(result.name, QStringLiteral(" agent.exe"));
    EXPECT_TRUE(result.message.startsWith(
        QStringLiteral("Successfully killed:SUCCESS: The process \"agent.exe\"")));
    EXPECT_TRUE(fake.runningImages().isEmpty());
    EXPECT_EQ(fake.callsOf(QStringLiteral("taskkill")).size(), 2u);
}

// The start-up chore after a restart: the agent and controller an earlier run started (which
// has ended since) are ended; another account's programs of the same names elsewhere stay,
// and an instance count sees only the client's own instances.
TEST_F(AgentIsolateTest, KillProcessesEndsWhatAnEarlierRunLeftAndNothingElse) {
    const QStringList images{QStringLiteral("agent.exe"), QStringLiteral("controller.exe")};
    // Each image runs twice, once foreign and once the client's own. With the two foreign clients
    // added below that makes 2 * 2 + 2 = 6 processes, of which four must be left.
    for (const QString& image : images) {
        fake.startForeignProcess(image);
        fake.startProcess(image);
    }
    fake.startForeignProcess(QStringLiteral("zelto_network.exe"));
    fake.startForeignProcess(QStringLiteral("zelto_network.exe"));
    ASSERT_EQ(fake.runningImages().size(), 6);
    const StatusResult result = runTask(AgentIsolate::killProcesses());
    EXPECT_TRUE(result.state) << text(result).toStdString();
    // Only names are compared here, so the list shows that one of each pair is gone. The later
    // "not running" answer shows that the one left is not the client's.
    QStringList left = fake.runningImages();
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("agent.exe"), QStringLiteral("controller.exe"),
                                 QStringLiteral("zelto_network.exe"),
                                 QStringLiteral("zelto_network.exe")}));
    // One taskkill per image, even though two processes of each name were running.
    EXPECT_EQ(fake.callsOf(QStringLiteral("taskkill")).size(), 2u);
    // Two foreign zelto_network.exe processes are still up at this point, yet the count is 0.
    EXPECT_EQ(runTask(AgentIsolate::killMainProcesses()).message, QStringLiteral("0"));
    // Asked again, nothing of the client's runs: the others' are not "running" either.
    EXPECT_EQ(runTask(AgentIsolate::killProcesses()).message,
              QStringLiteral("agent.exe not running"));
}

TEST_F(AgentIsolateTest, KillProcessesFailureAndTimeOut) {
    fake.startProcess(QStringLiteral("agent.exe"));
    fake.addRule({{"tool", "taskkill"}, {"exitCode", 1}, {"stderr", "ERROR: Access is denied."}});
    StatusResult result = runTask(AgentIsolate::killProcesses());
    // A failed kill keeps the image in the name and adds the tool's stderr and its exit code to
    // the message. The colon after "kill" is the full-width one, so an ASCII colon would not
    // match.
    EXPECT_EQ(
        text(result),
        QStringLiteral("StatusResult{state: false, name:  agent.exe, message: Failed to kill\uFF1A "
                       "ERROR: Access is denied. (exit code 1)}"));

    // With tasklist hanging, the call can end only through its time limit. The clock is made
    // before the task so that this limit runs on test time.
    FakeWindows hanging;
    hanging.addRule({{"tool", "tasklist"}, {"hang", true}});
    TestClock clock;
    TaskProbe<StatusResult> probe(AgentIsolate::killProcesses());
    // Waits for both listings to be up at once, which also shows that they run side by side.
    // Moving the clock sooner could pass the moment before a limit has begun, and the probe would
    // then never finish.
    ASSERT_TRUE(
        waitUntil([&] { return hanging.runningImages().count(QStringLiteral("tasklist")) == 2; }));
    // A single step of 10 s is enough for both listings since they overlap. The answer names the
    // agent's.
    clock.advance(10s);
    ASSERT_TRUE(probe.waitDone());
    EXPECT_EQ(probe.value().message,
              QStringLiteral("Timeout killing agent.exe - forcing termination"));
    EXPECT_TRUE(
        waitUntil([&] { return hanging.runningImages().isEmpty(); }));  // killed on the limit
}

// The answer is a failure when either image stays: a controller left running would run
// beside the next start.
TEST_F(AgentIsolateTest, KillProcessesFailsWhenEitherImageStays) {
    // One case of the two kills: which programs run, which taskkill fails, and the image the
    // single answer must name. The controller runs in each row; the agent can be absent.
    struct Row {
        const char* name;
        bool agentRuns;
        bool agentKillFails;
        bool controllerKillFails;
        bool state;
        QString answeredFor;
    };
    // A failure of the agent comes first: with both staying, the answer names agent.exe. The
    // controller is named when it alone stays, and an agent that was not running must not hide
    // that.
    const std::vector<Row> rows = {
        {"both end", true, false, false, true, QStringLiteral(" agent.exe")},
        {"controller stays", true, false, true, false, QStringLiteral(" controller.exe")},
        {"no agent, controller stays", false, false, true, false,
         QStringLiteral(" controller.exe")},
        {"agent stays", true, true, false, false, QStringLiteral(" agent.exe")},
        {"both stay", true, true, true, false, QStringLiteral(" agent.exe")},
    };
    for (const Row& row : rows) {
        FakeWindows local;
        if (row.agentRuns) local.startProcess(QStringLiteral("agent.exe"));
        local.startProcess(QStringLiteral("controller.exe"));
        // Both pairs have the same type, since the string literals decay to const char* when the
        // pair is deduced; the list could not be formed from arrays of different lengths.
        for (const auto& [fails, image] : {std::pair{row.agentKillFails, "agent.exe"},
                                           std::pair{row.controllerKillFails, "controller.exe"}}) {
            if (!fails) continue;
            // The args tie the rule to one image, so taskkill for the other one still succeeds.
            // Without them "controller stays" would turn into "both stay".
            local.addRule({{"tool", "taskkill"},
                           {"args", {"/F", "/IM", image}},
                           {"exitCode", 1},
                           {"stderr", "ERROR: Access is denied."}});
        }
        const StatusResult result = runTask(AgentIsolate::killProcesses());
        EXPECT_EQ(result.state, row.state) << row.name;
        EXPECT_EQ(result.name, row.answeredFor) << row.name;
        if (!row.state) {
            EXPECT_EQ(result.message,
                      QStringLiteral("Failed to kill\uFF1A ERROR: Access is denied. (exit code 1)"))
                << row.name;
        }
    }
}

TEST_F(AgentIsolateTest, KillMainProcessesCountsInstances) {
    // A count of zero comes back as state false with "0" as its message, the same state as a
    // failed listing. Only the message tells the two apart.
    EXPECT_EQ(text(runTask(AgentIsolate::killMainProcesses())),
              QStringLiteral("StatusResult{state: false, name: null, message: 0}"));
    fake.startProcess(QStringLiteral("zelto_network.exe"));
    EXPECT_EQ(runTask(AgentIsolate::killMainProcesses()).message, QStringLiteral("1"));
    fake.startProcess(QStringLiteral("zelto_network.exe"));
    const StatusResult two = runTask(AgentIsolate::killMainProcesses());
    EXPECT_TRUE(two.state);
    EXPECT_EQ(two.message, QStringLiteral("2"));
    EXPECT_EQ(fake.runningImages().size(), 2);  // it only counts
}

// A Chinese Windows prints tasklist's column headers in code page 936, which is no UTF-8:
// the instances are counted all the same.
TEST_F(AgentIsolateTest, KillMainProcessesReadsAChineseProcessList) {
    fake.startProcess(QStringLiteral("zelto_network.exe"));
    fake.startProcess(QStringLiteral("zelto_network.exe"));
    // The ids are taken from the two running processes before the rule below changes what tasklist
    // prints, so the made-up list names processes that really exist.
    const std::vector<std::uint32_t> ids =
        runTask(own_images::running(QStringLiteral("zelto_network.exe")));
    ASSERT_EQ(ids.size(), 2u);
    // "\n映像名称 PID\n" in GBK, printed after the two instances' lines.
    fake.addRule({{"tool", "tasklist"},
                  {"stdout", QStringLiteral("zelto_network.exe   %1 Console  1  10,240 K\n"
                                            "zelto_network.exe   %2 Console  1  10,240 K\n")
                                 .arg(ids[0])
                                 .arg(ids[1])
                                 .toStdString()},
                  {"stdoutHex", "0ad3b3cff1c3fbb3c6205049440a"}});
    // The line that is no UTF-8 must neither stop the reading nor add to the count: two instance
    // lines give 2.
    EXPECT_EQ(text(runTask(AgentIsolate::killMainProcesses())),
              QStringLiteral("StatusResult{state: true, name: null, message: 2}"));
}

TEST_F(AgentIsolateTest, ForceStopVmOutcomes) {
    struct Row {
        const char* name;
        Json rule;  // null: the stand-in's own behaviour
        bool state;
        QString message;
    };
    // The exit code alone does not decide. The third row exits with 0 but prints to stderr and is
    // a failure with that text; the fourth exits with 3 and prints nothing, so it gets the general
    // message.
    const std::vector<Row> rows = {
        {"vm1", nullptr, true, QStringLiteral("forceStopVm successfully")},
        {"ghost", nullptr, false, QStringLiteral("stop failed: instance \"ghost\" does not exist")},
        {"vm1", Json{{"tool", "kestrovan"}, {"stderr", "an error happened\n"}, {"exitCode", 0}},
         false, QStringLiteral("an error happened")},
        {"vm1", Json{{"tool", "kestrovan"}, {"exitCode", 3}}, false,
         QStringLiteral("forceStopVm Unknown error occurred")},
        // Started without a shell: the exact name is one argument, whatever it holds.
        {"Zoë's vm & 节点 %x%", nullptr, true, QStringLiteral("forceStopVm successfully")},
    };
    for (const Row& row : rows) {
        FakeWindows local;
        local.addVm(QStringLiteral("vm1"));
        local.addVm(QStringLiteral("Zoë's vm & 节点 %x%"));
        if (!row.rule.is_null()) local.addRule(row.rule);
        // The name is passed with two spaces before it and one after. The recorded arguments below
        // hold it without them, while the spaces inside the last row's name stay.
        const StatusResult result = runTask(AgentIsolate::forceStopVm(
            QStringLiteral("  ") + QString::fromUtf8(row.name) + QStringLiteral(" ")));
        EXPECT_EQ(result.state, row.state) << row.name;
        EXPECT_EQ(result.message, row.message) << row.name;
        EXPECT_FALSE(result.name.has_value());
        EXPECT_TRUE(local.callsOf(QStringLiteral("cmd.exe")).empty());
        const auto calls = local.callsOf(QStringLiteral("kestrovan"));
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].args, (QStringList{QStringLiteral("stop"), QStringLiteral("--force"),
                                              QString::fromUtf8(row.name)}));
        // The tool must get the caller's PATH unchanged, as a child started with an environment of
        // its own would not have it unless it was passed on.
        EXPECT_EQ(calls[0].env.value(QStringLiteral("PATH")).toString(),
                  qEnvironmentVariable("PATH"));
    }
    EXPECT_EQ(fake.vmState(QStringLiteral("vm1")), QString());  // each row had its own stand-ins
}

TEST_F(AgentIsolateTest, ForceStopVmRefusesNamesAndTimesOut) {
    // Refused are blank names, names that start with a dash, which the tool could take for an
    // option, and names with control characters such as a line break. The check comes before any
    // start, so no call at all is recorded.
    for (const char* name : {"", "  ", "-x", "--help", "vm\nstop", "a\x01b"}) {
        const StatusResult result = runTask(AgentIsolate::forceStopVm(QString::fromUtf8(name)));
        EXPECT_FALSE(result.state) << name;
        EXPECT_TRUE(
            result.message.startsWith(QStringLiteral("forceStopVm Command execution failed: ")))
            << name;
    }
    EXPECT_TRUE(fake.calls().empty());

    // The rule is added after the refused names, so the empty call record above is not owed to it.
    fake.addRule({{"tool", "kestrovan"}, {"hang", true}});
    TestClock clock;
    TaskProbe<StatusResult> probe(AgentIsolate::forceStopVm(QStringLiteral("vm1")));
    ASSERT_TRUE(
        waitUntil([&] { return fake.runningImages().contains(QStringLiteral("kestrovan")); }));
    // The stop has a limit of 5 s, shorter than the 10 s the process listings get. Its answer has
    // a fixed text without the VM's name.
    clock.advance(5s);
    ASSERT_TRUE(probe.waitDone());
    EXPECT_EQ(
        text(probe.value()),
        QStringLiteral("StatusResult{state: false, name: null, message: forceStopVm time out}"));
}

TEST_F(AgentIsolateTest, IsVmRunningReadsTheList) {
    struct Row {
        std::function<void(FakeWindows&)> setUp;
        QString expected;
    };
    // The list is read as JSON where it can be and as plain text otherwise, which the message
    // marks as "fallback parsing". A VM absent from plain text is "unknown", while one absent from
    // JSON has a null name; both still count as a successful query.
    const std::vector<Row> rows = {
        {[](FakeWindows& f) { f.addVm(QStringLiteral("lumora-tobrane")); },
         QStringLiteral(
             "StatusResult{state: true, name: Running, message: VM Running (fallback parsing)}")},
        {[](FakeWindows&) {},
         QStringLiteral(
             "StatusResult{state: true, name: unknown, message: VM unknown (fallback parsing)}")},
        {[](FakeWindows& f) {
             // The output says Running, but text on stderr outweighs it: the state is false and
             // the VM is reported as unknown.
             f.addRule({{"tool", "kestrovan"},
                        {"stdout", "lumora-tobrane Running\n"},
                        {"stderr", "list failed: cannot connect to the kestrovan socket\n"}});
         },
         QStringLiteral(
             "StatusResult{state: false, name: unknown, message: VM unknown (fallback parsing)}")},
        {[](FakeWindows& f) {
             // With JSON the state is taken over as it stands, so "Stopped" appears in both name
             // and message, without the fallback note.
             f.addRule({{"tool", "kestrovan"},
                        {"stdout", R"([{"name":"lumora-tobrane","state":"Stopped"}])"}});
         },
         QStringLiteral("StatusResult{state: true, name: Stopped, message: VM Stopped}")},
        {[](FakeWindows& f) {
             f.addRule({{"tool", "kestrovan"}, {"stdout", R"([{"name":"other"}])"}});
         },
         QStringLiteral(
             "StatusResult{state: true, name: null, message: VM not found in JSON output}")},
        {[](FakeWindows& f) { f.setDaemonDown(true); },
         QStringLiteral("StatusResult{state: false, name: null, message: Failed to run kestrovan "
                        "list: list failed: "
                        "cannot connect to the kestrovan socket}")},
    };
    for (const Row& row : rows) {
        FakeWindows local;
        row.setUp(local);
        EXPECT_EQ(text(runTask(AgentIsolate::isVmRunning())), row.expected);
        // Only the first command is pinned down, so a row may lead to further ones.
        EXPECT_EQ(local.commandLines().first(), QStringLiteral("kestrovan list"));
    }
}

TEST_F(AgentIsolateTest, BindKeyWithoutStoredKey) {
    fake.installTool(folders.work() + QStringLiteral("/A"), QStringLiteral("controller.exe"));
    // The result has two layers: an error means the binding could not be tried at all, while a
    // StatusResult means the controller was run, whether it bound or not.
    const Result<StatusResult> answer = runTask(AgentIsolate::bindKey());
    ASSERT_TRUE(answer) << answer.error().message.toStdString();
    const StatusResult& result = *answer;
    EXPECT_TRUE(result.state) << result.message.toStdString();
    // The message joins a fixed "bind key ok" with what the controller printed.
    EXPECT_EQ(result.message, QStringLiteral("bind key ok bind ok"));
    // The job's input map: these keys in this order.
    EXPECT_EQ(result.name,
              QStringLiteral("{controllerPath: ") + folders.work() +
                  QStringLiteral("/A/controller.exe, workingDir: ") + folders.work() +
                  QStringLiteral(", key: ******, serverUrl: https://web.example.test}"));
    const auto calls = fake.callsOf(QStringLiteral("controller.exe"));
    ASSERT_EQ(calls.size(), 1u);
    // The options are compared whole and in order. In the map above the key is masked as ******,
    // while the controller gets the real value after --key=.
    EXPECT_EQ(calls[0].args,
              (QStringList{
                  QStringLiteral("bind"), QStringLiteral("--working-dir=") + folders.work(),
                  QStringLiteral("--key="), QStringLiteral("--web-url=https://web.example.test")}));
}

TEST_F(AgentIsolateTest, BindKeyFailures) {
    // Not tried: no controller to run.
    const Result<StatusResult> untried = runTask(AgentIsolate::bindKey());
    // The error text says that neither folder A nor folder B exists. It comes through error()
    // because nothing was run.
    ASSERT_FALSE(untried);
    EXPECT_EQ(untried.error().message,
              QStringLiteral("A \u548C B \u6587\u4EF6\u5939\u5747\u4E0D\u5B58\u5728"));
    // Tried: the controller's refusal is its answer.
    fake.installTool(folders.work() + QStringLiteral("/B"), QStringLiteral("controller.exe"));
    fake.addRule({{"tool", "controller.exe"}, {"exitCode", 4}, {"stderr", "  bad key \n"}});
    const Result<StatusResult> result = runTask(AgentIsolate::bindKey());
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->state);
    // The controller's stderr is trimmed before it goes into the message: "  bad key \n" becomes
    // "bad key" after the exit code.
    EXPECT_EQ(result->message, QStringLiteral("bind key fail (exit code 4): bad key"));
}

// The main loop waits for the binding: a controller that hangs is ended after 60 s.
TEST_F(AgentIsolateTest, BindKeyEndsAHungControllerAtItsLimit) {
    fake.installTool(folders.work() + QStringLiteral("/A"), QStringLiteral("controller.exe"));
    fake.addRule({{"tool", "controller.exe"}, {"hang", true}});
    TestClock clock;
    TaskProbe<Result<StatusResult>> probe(AgentIsolate::bindKey());
    ASSERT_TRUE(
        waitUntil([&] { return fake.runningImages().contains(QStringLiteral("controller.exe")); }));
    // One second short of the limit the task must still be waiting. The next second makes 59 + 1 =
    // 60 and ends it.
    clock.advance(59s);
    EXPECT_FALSE(probe.waitDone(200));
    clock.advance(1s);
    ASSERT_TRUE(probe.waitDone());
    ASSERT_TRUE(probe.value());
    const StatusResult& result = *probe.value();
    EXPECT_FALSE(result.state);
    EXPECT_EQ(result.message,
              QStringLiteral("bind key timed out after 60 seconds; the controller was ended"));
    // Even after a timeout the name holds the job's input map, so the answer tells which
    // controller was run.
    EXPECT_TRUE(result.name->startsWith(QStringLiteral("{controllerPath: ")));
    EXPECT_TRUE(waitUntil([&] { return fake.runningImages().isEmpty(); }));
}

TEST_F(AgentIsolateTest, RunAgentLeavesTheAgentRunningAfter300Seconds) {
    fake.installTool(folders.work(), QStringLiteral("agent.exe"));
    TestClock clock;
    // The call gives nothing to wait on, so the test follows the agent through the list of running
    // images and the log.
    AgentIsolate::runAgent();
    ASSERT_TRUE(
        waitUntil([&] { return fake.runningImages().contains(QStringLiteral("agent.exe")); }));
    const auto calls = fake.callsOf(QStringLiteral("agent.exe"));
    ASSERT_EQ(calls.size(), 1u);
    const QString logs = folders.appSupport() + QStringLiteral("/logs");
    EXPECT_EQ(calls[0].args, (QStringList{QStringLiteral("--working-dir=") + folders.work(),
                                          QStringLiteral("--server-url=https://agent.example.test"),
                                          QStringLiteral("--log-path=") + logs}));
    EXPECT_EQ(calls[0].env.value(QStringLiteral("AGENT_IS_BOX")).toString(),
              QStringLiteral("true"));
    // Resolving both paths makes the comparison hold when the same folder is reached through a
    // link.
    EXPECT_EQ(QDir(calls[0].cwd).canonicalPath(), QDir(folders.work()).canonicalPath());

    // At 299 s the log must not mention a timeout. One more second reaches 300 s, the "5 minutes"
    // of the message.
    clock.advance(299s);
    EXPECT_FALSE(
        folders.plainLogMessages().join(QLatin1Char('\n')).contains(QStringLiteral("Timeout")));
    clock.advance(1s);
    // Three lines are expected: the input map, the start and the timeout. The last is written by
    // the task after the clock has moved, so the test waits for it.
    ASSERT_TRUE(waitUntil([&] { return folders.plainLogMessages().size() >= 3; }));
    const QStringList messages = folders.plainLogMessages();
    const QString map = QStringLiteral("{serverUrl: https://agent.example.test, agentProcess: ") +
                        folders.work() + QStringLiteral("/agent.exe, workingDir: ") +
                        folders.work() + QStringLiteral(", logsPath: ") + logs +
                        QStringLiteral("}");
    EXPECT_EQ(
        messages,
        (QStringList{
            QStringLiteral("runAgent map:") + map, QStringLiteral("runAgent:runAgent start...."),
            QStringLiteral("runAgent:runAgent Timeout :StatusResult{state: false, name: ") + map +
                QStringLiteral(
                    ", message: runAgent timed out: Process timed out after 5 minutes}")}));
    // The limit ends only the waiting, unlike in bindKey, where the controller is ended too. The
    // lookup below finds the agent under an upper-case name, so image names are matched without
    // regard to case.
    EXPECT_TRUE(fake.runningImages().contains(QStringLiteral("agent.exe")));
    EXPECT_FALSE(runTask(own_images::running(QStringLiteral("AGENT.EXE"))).empty());
}

// An agent that ends within its 300 s says how it ended, with what it printed.
TEST_F(AgentIsolateTest, RunAgentReportsAnAgentThatEndsWithinItsLimit) {
    struct Row {
        const char* name;
        int exitCode;
        QString last;  // the last message, after the map
    };
    fake.installTool(folders.work(), QStringLiteral("agent.exe"));
    const QString logs = folders.appSupport() + QStringLiteral("/logs");
    const QString map = QStringLiteral("{serverUrl: https://agent.example.test, agentProcess: ") +
                        folders.work() + QStringLiteral("/agent.exe, workingDir: ") +
                        folders.work() + QStringLiteral(", logsPath: ") + logs +
                        QStringLiteral("}");
    // The exit code picks the stream that is quoted: with 0 the last message carries stdout, "node
    // up", and with 3 it carries stderr, "no route".
    const std::vector<Row> rows = {
        {"exit code 0", 0,
         QStringLiteral("runAgent:runAgent ok :StatusResult{state: true, name: ") + map +
             QStringLiteral(", message: runAgent node up}")},
        {"exit code 3", 3,
         QStringLiteral("runAgent:runAgent failed :StatusResult{state: false, name: ") + map +
             QStringLiteral(", message: runAgent failed: no route}")},
    };
    TestClock clock;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the previous row's rule. Otherwise two rules for agent.exe would stand, with
        // different exit codes.
        fake.writeState(QStringLiteral("rules.json"), Json::array());
        // Both streams have text in both rows, so the last message shows which one was chosen.
        fake.addRule({{"tool", "agent.exe"},
                      {"stdout", "node up"},
                      {"stderr", "no route"},
                      {"exitCode", row.exitCode}});
        // The log keeps growing over the rows. Counting first lets the row wait for its own four
        // messages and compare only those.
        const qsizetype before = folders.plainLogMessages().size();
        AgentIsolate::runAgent();
        ASSERT_TRUE(waitUntil([&] { return folders.plainLogMessages().size() >= before + 4; }));
        const QStringList messages = folders.plainLogMessages().mid(before);
        EXPECT_EQ(messages,
                  (QStringList{QStringLiteral("runAgent map:") + map,
                               QStringLiteral("runAgent:runAgent start...."),
                               QStringLiteral("runAgent:runAgent :exitCode=%1;stdout:node up;"
                                              "stderr=no route")
                                   .arg(row.exitCode),
                               row.last}));
        // Nothing waits for the limit once the agent has ended.
        EXPECT_TRUE(waitUntil([&] { return clock.activeTimerCount() == 0; }));
    }
}

// The client's own processes are known by the path they were started as: the stand-ins are
// one program under many names, each told apart by that path, whatever started it.
TEST(OwnProcesses, AreFoundByThePathTheyWereStartedAs) {
    FakeWindows fake;
    const QString own = fake.root() + QStringLiteral("/own");
    const QString elsewhere = fake.root() + QStringLiteral("/elsewhere");
    fake.installTool(own, QStringLiteral("agent.exe"));
    fake.installTool(elsewhere, QStringLiteral("agent.exe"));
    // Turns the paths into UTF-16 strings and returns the ids of the processes started from them.
    const auto ids = [](const QStringList& paths) {
        std::vector<std::u16string> images;
        for (const QString& path : paths) images.push_back(path.toStdU16String());
        return platform::processesOfImages(images);
    };
    const QString agent = own + QStringLiteral("/agent.exe");
    const QString copy = elsewhere + QStringLiteral("/agent.exe");
    // The program is installed but not started yet: a file at the path is no process.
    EXPECT_TRUE(ids({agent}).empty());
    fake.startProcessAt(agent);
    fake.startProcessAt(copy);
    ASSERT_EQ(ids({agent}).size(), 1u);
    ASSERT_EQ(ids({copy}).size(), 1u);
    // Both processes are called agent.exe, yet each path gives one id and the ids differ. Asked
    // for together, they give two.
    EXPECT_NE(ids({agent}), ids({copy}));
    EXPECT_EQ(ids({agent, copy}).size(), 2u);
    // The path is put into its plain form before it is compared, so a detour through ".." finds
    // the same process.
    EXPECT_EQ(ids({own + QStringLiteral("/../own/agent.exe")}), ids({agent}));
    EXPECT_TRUE(ids({QStringLiteral("agent.exe")}).empty());         // a name is no path
    EXPECT_TRUE(ids({own + QStringLiteral("/AGENT.EXE")}).empty());  // paths keep their case here
    // An empty list asks for nothing and must find nothing, rather than match each process there
    // is.
    EXPECT_TRUE(ids({}).empty());
}
