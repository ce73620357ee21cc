#include "plugins/agent_plugin.h"
#include "common/test_clock.h"
#include "plugins/agent_isolate.h"
#include "services/global_service.h"
#include "support/fake_windows.h"
#include "support/node_folders.h"
#include "support/task_probe.h"
#include "utils/preference_keys.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::TaskProbe;
using testing_support::waitUntil;
using Json = nlohmann::ordered_json;

namespace {

class AgentPluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        Registry::instance().clear();
        global = &Registry::instance().put(std::make_unique<GlobalService>());
        state = &Registry::instance().put(std::make_unique<EnvState>());
        steps->clear();
        for (const QString& title : BasePlugin::stepTitles()) steps->append(Steps(title));
        state->showRun(steps);  // as a check run begins
    }
    void TearDown() override {
        AgentPlugin::instance().closeSchedulerAgentStatusTask();
        Registry::instance().clear();
    }
    const Steps& agentStep() const { return steps->at(4); }
    // Moves the test clock by whole ticks of the watch.
    void ticks(int count) {
        for (int i = 0; i < count; ++i) clock.advance(3s);
    }

    NodeFolders folders;
    FakeWindows fake;
    TestClock clock;
    GlobalService* global = nullptr;
    EnvState* state = nullptr;
    SharedSteps steps = std::make_shared<QList<Steps>>();
    std::vector<bool> reports;
};

}  // namespace

TEST_F(AgentPluginTest, AgentSeenRunningPassesTheStepOnce) {
    AgentPlugin::instance().monitorAgentStatus(4, steps,
                                               [this](bool ok) { reports.push_back(ok); });
    ticks(3);
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(agentStep().isActive);
    global->isAgentRunning = true;
    clock.advance(2999ms);
    EXPECT_TRUE(reports.empty());
    clock.advance(1ms);
    EXPECT_EQ(reports, std::vector<bool>{true});
    EXPECT_TRUE(agentStep().status);
    EXPECT_EQ(agentStep().subtitle, QStringLiteral("pcd_task_success"));
    EXPECT_EQ(global->pcdnStatus.value(), PcdnStatus::areaOpen);
    EXPECT_EQ(state->currentStep.value(), 5);
    ticks(5);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(AgentPluginTest, AgentNeverUpFailsAfterSixtyTicksAndReReports) {
    AgentPlugin::instance().monitorAgentStatus(4, steps,
                                               [this](bool ok) { reports.push_back(ok); });
    ticks(59);
    EXPECT_TRUE(reports.empty());
    ticks(1);
    EXPECT_EQ(reports, std::vector<bool>{false});
    EXPECT_FALSE(agentStep().status);
    EXPECT_TRUE(agentStep().isActive);
    EXPECT_EQ(agentStep().subtitle, QStringLiteral("pcd_task_fail"));
    EXPECT_EQ(agentStep().des, QStringLiteral("pcd_restartError"));
    EXPECT_EQ(agentStep().txt, QStringLiteral("pcd_task_restart"));
    EXPECT_TRUE(agentStep().onRetry);
    EXPECT_TRUE(agentStep().onTap);
    EXPECT_EQ(global->pcdnStatus.value(), PcdnStatus::checkFailed);
    ticks(1);
    EXPECT_EQ(reports, (std::vector<bool>{false, false}));

    // The retry starts over: waiting, then 60 ticks later failed for good, no actions.
    agentStep().onRetry();
    EXPECT_FALSE(agentStep().isActive);
    EXPECT_TRUE(agentStep().subtitle.isEmpty());
    reports.clear();
    const QDateTime retried = clock.now();
    // The retry ends the agent, its controller and the VM manager's daemon with real
    // commands between its 2-second waits, then starts the agent again. The clock moves
    // in small steps while they run; at the latest their time limits end them.
    const auto agentStarts = [this] {
        return folders.plainLogMessages().filter(QStringLiteral("runAgent map:")).size();
    };
    ASSERT_EQ(agentStarts(), 1);
    while (agentStarts() < 2 && retried.msecsTo(clock.now()) < 60000) {
        waitUntil([] { return false; }, 10);
        clock.advance(100ms);
    }
    ASSERT_EQ(agentStarts(), 2);
    QStringList listed;
    for (const FakeWindows::Call& call : fake.callsOf(QStringLiteral("tasklist")))
        listed << call.args.join(QLatin1Char(' '));
    for (const char* image : {"agent.exe", "controller.exe", "kestrovand.exe"})
        EXPECT_TRUE(listed.contains(QStringLiteral("/FI IMAGENAME eq ") + QLatin1String(image)))
            << image;
    EXPECT_TRUE(reports.empty());
    while (reports.empty()) clock.advance(1s);
    // The 60th tick after the retry: the ticks keep their 3-second beat.
    const qint64 waited = retried.msecsTo(clock.now());
    EXPECT_GE(waited, 177000);
    EXPECT_LE(waited, 181000);
    EXPECT_EQ(reports, std::vector<bool>{false});
    EXPECT_EQ(agentStep().des, QStringLiteral("pcd_restartError2"));
    EXPECT_FALSE(agentStep().onRetry);
    EXPECT_FALSE(agentStep().onTap);
    EXPECT_FALSE(agentStep().txt.has_value());
}

// The retry belongs to its watch: a dialog closed (the watch cancelled) or a new watch begun
// while the retry waits leaves it without an agent start of its own.
TEST_F(AgentPluginTest, ARetryEndsWithItsWatch) {
    const auto agentStarts = [this] {
        return folders.plainLogMessages().filter(QStringLiteral("runAgent map:")).size();
    };
    for (const bool newWatch : {false, true}) {
        SCOPED_TRACE(newWatch ? "a new watch begun" : "the watch cancelled");
        AgentPlugin::instance().monitorAgentStatus(4, steps,
                                                   [this](bool ok) { reports.push_back(ok); });
        ticks(60);
        ASSERT_TRUE(agentStep().onRetry);
        const qsizetype before = agentStarts();
        const std::function<void()> retry = agentStep().onRetry;
        retry();
        retry();  // a second tap before the step is rebuilt
        if (newWatch)
            AgentPlugin::instance().monitorAgentStatus(4, steps, {});
        else
            AgentPlugin::instance().closeSchedulerAgentStatusTask();
        const qsizetype afterClose = agentStarts();
        for (int i = 0; i < 300; ++i) {
            waitUntil([] { return false; }, 5);
            clock.advance(100ms);
        }
        EXPECT_EQ(agentStarts(), afterClose) << "the retry started no agent";
        EXPECT_EQ(afterClose, before + (newWatch ? 1 : 0));
        AgentPlugin::instance().closeSchedulerAgentStatusTask();
    }
}

TEST_F(AgentPluginTest, ProcessCheckIgnoresCase) {
    fake.startProcess(QStringLiteral("agent.exe"));
    for (const QString& name : {QStringLiteral("agent.exe"), QStringLiteral("AGENT.EXE")}) {
        TaskProbe<bool> probe(AgentPlugin::instance().isProcessRun(name));
        ASSERT_TRUE(probe.waitDone());
        EXPECT_TRUE(probe.value()) << name.toStdString();
    }
    // An image no test starts: the process list is the whole machine's, where tests that
    // run at the same time may have a controller.exe up.
    TaskProbe<bool> absent(
        AgentPlugin::instance().isProcessRun(QStringLiteral("never-started-image.exe")));
    ASSERT_TRUE(absent.waitDone());
    EXPECT_FALSE(absent.value());
}

// The agent watch counts only the client's own agent and controller, from its work folder,
// whatever run started them: another account's programs of those names elsewhere are not
// the agent running, and neither are the VM manager's daemon or a client of another folder.
TEST_F(AgentPluginTest, ProcessCheckCountsOnlyTheClientsOwnPrograms) {
    const auto runs = [](const QString& image) {
        TaskProbe<bool> probe(AgentPlugin::instance().isProcessRun(image));
        EXPECT_TRUE(probe.waitDone());
        return probe.value();
    };
    const QStringList images{QStringLiteral("agent.exe"), QStringLiteral("controller.exe"),
                             QStringLiteral("kestrovand.exe"), QStringLiteral("zelto_network.exe")};
    for (const QString& image : images) fake.startForeignProcess(image);
    for (const QString& image : images) EXPECT_FALSE(runs(image)) << image.toStdString();
    // Started by an earlier run of the client, which has ended since.
    for (const QString& image : images) fake.startProcess(image);
    for (const QString& image : images) EXPECT_TRUE(runs(image)) << image.toStdString();
    EXPECT_EQ(fake.runningImages().size(), 2 * images.size());
}

TEST_F(AgentPluginTest, AgentIdIsReadWholeAndPresenceFollowsTheFile) {
    TaskProbe<Result<QString>> none(AgentPlugin::instance().readAgentId());
    ASSERT_TRUE(none.waitDone());
    EXPECT_EQ(none.value().value_or(QStringLiteral("x")), QString());
    EXPECT_EQ(AgentPlugin::checkAgent().value_or(true), false);

    QDir().mkpath(folders.work() + QStringLiteral("/.zeltoagent"));
    QFile id(folders.work() + QStringLiteral("/.zeltoagent/agent_id"));
    ASSERT_TRUE(id.open(QIODevice::WriteOnly));
    id.write(" node-7\r\n");
    id.close();
    TaskProbe<Result<QString>> read(AgentPlugin::instance().readAgentId());
    ASSERT_TRUE(read.waitDone());
    EXPECT_EQ(read.value().value_or(QString()), QStringLiteral(" node-7\r\n"));

    QFile agent(folders.work() + QStringLiteral("/agent.exe"));
    ASSERT_TRUE(agent.open(QIODevice::WriteOnly));
    agent.close();
    EXPECT_EQ(AgentPlugin::checkAgent().value_or(false), true);
}

// A binding that cannot be tried (its work folder or its controller missing, or the
// controller refused before its start) is an error of its own, and leaves the stored
// binding flag of a bound node as it was.
TEST_F(AgentPluginTest, ABindingThatCannotBeTriedKeepsTheBindingFlag) {
    ASSERT_TRUE(PreferencesHelper::init());
    enum class Controller { installed, missing, noProgram };
    struct Row {
        const char* name;
        bool workFolder;        // else it is gone
        Controller controller;  // in A
        const char* cause;
    };
    const Row rows[] = {
        {"no work folder", false, Controller::installed, "目录不存在: "},
        {"no controller", true, Controller::missing, "A 和 B 文件夹均不存在"},
        {"refused controller", true, Controller::noProgram,
         "controller.exe was not started: the file is no program"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QDir(folders.work()).removeRecursively();
        if (row.workFolder) QDir().mkpath(folders.work());
        const QString a = folders.work() + QStringLiteral("/A");
        if (row.controller == Controller::installed)
            fake.installTool(a, QStringLiteral("controller.exe"));
        if (row.controller == Controller::noProgram) {
            QDir().mkpath(a);
            QFile file(a + QStringLiteral("/controller.exe"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("MZ not a program");
        }
        if (!row.workFolder) QDir(folders.work()).removeRecursively();
        fake.clearCalls();
        PreferencesHelper::setBool(QLatin1String(Prefs::hasT4Bind.key), true);
        TaskProbe<StatusResult> probe(AgentPlugin::instance().bindKey(QStringLiteral("key-1")));
        ASSERT_TRUE(probe.waitDone());
        EXPECT_FALSE(probe.value().state);
        EXPECT_EQ(probe.value().name, QStringLiteral("ERROR"));
        EXPECT_TRUE(probe.value().message.startsWith(QStringLiteral("bind t4Key error ") +
                                                     QString::fromUtf8(row.cause)))
            << probe.value().message.toStdString();
        EXPECT_TRUE(PreferencesHelper::value(Prefs::hasT4Bind));
        EXPECT_TRUE(fake.callsOf(QStringLiteral("controller.exe")).empty());
    }
}

// The key the user entered is stored first and is the one the controller binds; the
// outcome is stored as the binding flag, a controller that hangs included.
TEST_F(AgentPluginTest, BindKeyStoresTheKeyAndTheOutcome) {
    ASSERT_TRUE(PreferencesHelper::init());
    fake.installTool(folders.work() + QStringLiteral("/A"), QStringLiteral("controller.exe"));
    struct Row {
        const char* key;
        Json rule;  // null: the stand-in binds
        bool bound;
    };
    const std::vector<Row> rows = {
        {"key-1", nullptr, true},
        {"key-2", Json{{"tool", "controller.exe"}, {"exitCode", 4}, {"stderr", "bad key"}}, false},
        {"key-3", Json{{"tool", "controller.exe"}, {"hang", true}}, false},
        {"key-4", nullptr, true},
    };
    for (const Row& row : rows) {
        fake.writeState(QStringLiteral("rules.json"), Json::array());
        fake.clearCalls();
        if (!row.rule.is_null()) fake.addRule(row.rule);
        PreferencesHelper::setBool(QLatin1String(Prefs::hasT4Bind.key), !row.bound);
        TaskProbe<StatusResult> probe(AgentPlugin::instance().bindKey(QString::fromUtf8(row.key)));
        if (row.rule.is_object() && row.rule.value("hang", false)) {
            ASSERT_TRUE(waitUntil(
                [&] { return fake.runningImages().contains(QStringLiteral("controller.exe")); }));
            clock.advance(AgentIsolate::kBindTimeLimit);
        }
        ASSERT_TRUE(probe.waitDone()) << row.key;
        EXPECT_EQ(probe.value().state, row.bound) << row.key;
        EXPECT_EQ(PreferencesHelper::value(Prefs::bindKey), QString::fromUtf8(row.key));
        EXPECT_EQ(PreferencesHelper::value(Prefs::hasT4Bind), row.bound) << row.key;
        const auto calls = fake.callsOf(QStringLiteral("controller.exe"));
        ASSERT_EQ(calls.size(), 1u) << row.key;
        EXPECT_EQ(calls[0].args.value(2), QStringLiteral("--key=") + QString::fromUtf8(row.key));
    }
}

// The main loop's retry binds the stored key while the wizard binds the user's new one:
// the second binding waits for the first to end, so the controller never runs twice at
// once and the new key is the one stored and bound last.
TEST_F(AgentPluginTest, ASecondBindingWaitsForTheFirst) {
    ASSERT_TRUE(PreferencesHelper::init());
    fake.installTool(folders.work() + QStringLiteral("/A"), QStringLiteral("controller.exe"));
    fake.writeState(QStringLiteral("rules.json"), Json::array());
    fake.addRule({{"tool", "controller.exe"}, {"hang", true}});
    fake.clearCalls();
    AgentPlugin& plugin = AgentPlugin::instance();
    TaskProbe<StatusResult> retry(plugin.bindKey(QStringLiteral("key-old")));
    ASSERT_TRUE(
        waitUntil([&] { return fake.runningImages().contains(QStringLiteral("controller.exe")); }));
    EXPECT_TRUE(plugin.isBinding());
    fake.writeState(QStringLiteral("rules.json"), Json::array());
    TaskProbe<StatusResult> wizard(plugin.bindKey(QStringLiteral("key-new")));
    EXPECT_FALSE(wizard.waitDone(300));
    EXPECT_EQ(fake.callsOf(QStringLiteral("controller.exe")).size(), 1u);
    EXPECT_EQ(PreferencesHelper::value(Prefs::bindKey), QStringLiteral("key-old"));

    clock.advance(AgentIsolate::kBindTimeLimit);
    ASSERT_TRUE(retry.waitDone());
    EXPECT_FALSE(retry.value().state);
    ASSERT_TRUE(wizard.waitDone());
    EXPECT_TRUE(wizard.value().state) << wizard.value().message.toStdString();
    EXPECT_FALSE(plugin.isBinding());
    EXPECT_EQ(PreferencesHelper::value(Prefs::bindKey), QStringLiteral("key-new"));
    EXPECT_TRUE(PreferencesHelper::value(Prefs::hasT4Bind));
    const auto calls = fake.callsOf(QStringLiteral("controller.exe"));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].args.value(2), QStringLiteral("--key=key-new"));
}
