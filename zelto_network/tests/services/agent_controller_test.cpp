#include "services/agent_controller.h"

#include "common/test_clock.h"
#include "config/app_config.h"
#include "l10n/translation.h"
#include "services/api_service.h"
#include "services/global_service.h"
#include "services/ui_port.h"
#include "support/api_stand_in.h"
#include "support/run_task.h"
#include "support/task_probe.h"
#include "utils/registry.h"
#include "widgets/dialog_ui_port.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Json = FakeApiServer::Json;
using testing_support::runTask;

namespace {

// The screens as the controller sees them: what it asked for, and when. The calls it does
// not make are the real port's.
class RecordingUiPort : public DialogUiPort {
public:
    struct Toast {
        QString message, title;
    };
    // One entry for each time the reminder was shown, so the size is the number of reminders since
    // SetUp.
    QList<QDateTime> reminders;
    QList<Toast> toasts;
    QStringList links;
    // Given to each reminder until a test changes it. The default opens no link, so tests that
    // only count reminders have no side effects to clear.
    ReminderAnswer answer = ReminderAnswer::closed;

    void warningToast(const QString& message, const QString& title) override {
        toasts.append({message, title});
    }
    // Finishes without suspending, as if the user had answered at once. A refresh that shows the
    // reminder therefore never waits for input.
    QCoro::Task<ReminderAnswer> nodeServiceReminder() override {
        reminders << Clock::instance().now();
        co_return answer;
    }
    void openLink(const QString& url) override { links << url; }
};

// createdAt is in seconds since the epoch, the unit in which the slot tests set the clock. The
// load figures play no part in choosing a slot, so a fixed value will do for them.
BandwidthRecord bandwidthAt(qint64 createdAt, double upload = 50) {
    return BandwidthRecord{createdAt, Json(5), Json(upload)};
}

// Builds the data of an income reply with one entry per day. `income` follows the position (10,
// 20, 30 and so on) while `income_u` is the given number, so a test can tell which of the two was
// summed. For {1, 2} the entries are 10/1 and 20/2. An empty input still gives an array, not null.
Json incomeReply(const QList<double>& incomeU) {
    Json list = Json::array();
    for (qsizetype i = 0; i < incomeU.size(); ++i)
        list.push_back({{"income", 10.0 * (i + 1)},
                        {"income_u", incomeU[i]},
                        {"created_at", 1000 + i * 86400},
                        {"nodes", 1},
                        {"average_income", 1}});
    return Json{{"node_id", "agent-1"}, {"list", list}};
}

class AgentControllerTest : public ::testing::Test {
protected:
    TestClock clock;
    ApiStandIn api;
    // Not owned: the registry holds the port, so this pointer is valid from SetUp until TearDown
    // clears the registry.
    RecordingUiPort* ui = nullptr;
    std::unique_ptr<GlobalService> global;
    std::unique_ptr<AgentController> controller;

    // Empties the registry first so that no service of an earlier test is found. The raw pointer
    // has to be taken before the move, since the unique_ptr is null afterwards. The port is
    // registered before the controller is built.
    void SetUp() override {
        Registry::instance().clear();
        auto port = std::make_unique<RecordingUiPort>();
        ui = port.get();
        Registry::instance().put<UiPort>(std::move(port));
        global = std::make_unique<GlobalService>();
        global->agentId = QStringLiteral("agent-1");
        // The controller goes on working with this same GlobalService: flags and ids that a test
        // changes later take effect in its next refresh.
        controller = std::make_unique<AgentController>(*global);
    }
    // The controller goes first because it works on `global`. The registry, and with it the port
    // behind `ui`, is emptied last.
    void TearDown() override {
        controller.reset();
        global.reset();
        Registry::instance().clear();
    }

    // Returns when the refresh itself has ended. A bandwidth check begun by that refresh may still
    // be under way then, so a test that looks at its outcome has to wait for it.
    void refresh() { runTask(controller->refreshData(QStringLiteral("agent-1"))); }
    qsizetype bandwidthRequests() {
        return api.server().requestsTo(QStringLiteral("/api/network/node_bandwidths")).size();
    }
    // Moves the clock to `minutes` after the start of the test and refreshes there.
    void refreshAtMinute(const QDateTime& start, int minutes) {
        // Counts from `start`, not from the current time, so a row of calls reads as minutes of
        // one cycle and can stay on the same minute: 5 sets the clock to start + 300 s however
        // often it was moved before.
        clock.setNow(start.addSecs(minutes * 60LL));
        refresh();
    }
};

TEST_F(AgentControllerTest, AnEmptyIdAsksNothing) {
    // GlobalService still holds "agent-1" here, so this also shows that an empty argument is not
    // replaced by the stored id.
    runTask(controller->refreshData(QString()));
    EXPECT_TRUE(api.server().requests().isEmpty());
}

TEST_F(AgentControllerTest, OneRefreshAsksTheThreeRecordsForTheId) {
    refresh();
    for (const char* path :
         {"/api/network/node_info", "/api/nodeinfo", "/api/network/node_incomes"}) {
        const auto requests = api.server().requestsTo(QString::fromLatin1(path));
        ASSERT_EQ(requests.size(), 1) << path;
        EXPECT_EQ(requests.first().queryValue(QStringLiteral("node_id")), QStringLiteral("agent-1"))
            << path;
    }
    ASSERT_TRUE(controller->nodeInfo().has_value());
    EXPECT_EQ(controller->nodeInfo()->nodeId, QStringLiteral("agent-1"));
    ASSERT_TRUE(controller->nodeData().has_value());
    EXPECT_EQ(controller->incomeList().size(), 14);
}

// Each tick asks again without waiting for the last refresh. The reply of an older
// refresh that comes after a newer one's changes nothing: here an out-of-date "offline".
TEST_F(AgentControllerTest, AnOlderRefreshsLateReplyChangesNothing) {
    // State 2 would turn the online flag off and State 1 turns it on, so the flag tells which of
    // the two replies was applied last.
    const Json older{
        {"code", 0}, {"msg", "success"}, {"data", {{"node", {{"ServiceState", 1}, {"State", 2}}}}}};
    // The final 1 limits the delayed reply to a single request. The older refresh uses it up, and
    // the newer one gets the server's ordinary answer at once.
    api.server().delay(
        QStringLiteral("/api/nodeinfo"), 1500,
        {200, {{"Content-Type", "application/json"}}, QByteArray::fromStdString(older.dump())}, 1);
    api.server().setAgentServerState(1, 1);
    // Started but not awaited, as it has to stay in flight while the second refresh runs from
    // beginning to end.
    testing_support::TaskProbe<bool> first(
        testing_support::ended(controller->refreshData(QStringLiteral("agent-1"))));
    // The older request must have reached the server before the newer refresh starts. Otherwise
    // the newer one could take the delayed reply and the order under test would be reversed.
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return api.server().requestsTo(QStringLiteral("/api/nodeinfo")).size() == 1; }));
    refresh();  // the newer refresh, answered at once
    EXPECT_TRUE(global->isAgentOnline());
    // Proves that the older refresh was still open when the newer one had finished; without this
    // the checks after the wait would show nothing about late replies.
    EXPECT_FALSE(first.done());
    ASSERT_TRUE(first.waitDone());
    EXPECT_TRUE(global->isAgentOnline());
    ASSERT_TRUE(controller->nodeData().has_value());
    EXPECT_EQ(controller->nodeData()->node.state, 1);
}

// One State value from the agent server, with the online flag before and after the refresh that
// reads it.
struct StateCase {
    int state;
    bool onlineBefore;
    bool onlineAfter;
};
// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// StateCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const StateCase& c, std::ostream* os) {
    *os << "State " << c.state << (c.onlineBefore ? " from online" : " from offline");
}

class AgentStateTest : public AgentControllerTest,
                       public ::testing::WithParamInterface<StateCase> {};

TEST_P(AgentStateTest, TheAgentServersStateSetsTheOnlineFlag) {
    const StateCase& c = GetParam();
    global->isAgentOnline = c.onlineBefore;
    api.server().setAgentServerState(c.state, 1);
    refresh();
    EXPECT_EQ(global->isAgentOnline(), c.onlineAfter);
}

// The rows for 1, 2 and 0 begin with the opposite of the expected flag, so a refresh that wrote
// nothing would fail them. State 3 needs both of its rows: only together do they show that the
// flag is left as it was, whichever way it stood.
INSTANTIATE_TEST_SUITE_P(States, AgentStateTest,
                         ::testing::Values(StateCase{1, false, true}, StateCase{2, true, false},
                                           StateCase{0, true, false}, StateCase{3, true, true},
                                           StateCase{3, false, false}));

TEST_F(AgentControllerTest, WithoutNodeDataTheStoredStatusRecordDecides) {
    refresh();  // stores a status record and sets the agent online
    ASSERT_TRUE(global->isAgentOnline());
    // Starts from the record that the first refresh stored, so `status` is the only thing that
    // differs in the second reply.
    Json info = controller->nodeInfo()->toJson();
    info["status"] = 0;
    api.server().setData(QStringLiteral("/api/network/node_info"), info);
    // With this request failing there is no State to go by, and the flag can only follow the
    // status record: 0 turns it off.
    api.server().setReply(QStringLiteral("/api/nodeinfo"), {500, {}, "down"});
    refresh();
    EXPECT_FALSE(global->isAgentOnline());
    EXPECT_EQ(controller->nodeInfo()->status, 0);
    ASSERT_TRUE(controller->nodeData().has_value());  // the earlier record stays
}

TEST_F(AgentControllerTest, WithNoRecordAtAllTheRefreshEndsAndNoFlagChanges) {
    // Set to on beforehand, so that a refresh treating missing records as "offline" would be
    // noticed.
    global->isAgentOnline = true;
    api.server().setReply(QStringLiteral("/api/network/node_info"), {500, {}, "down"});
    api.server().setReply(QStringLiteral("/api/nodeinfo"), {500, {}, "down"});
    refresh();
    EXPECT_TRUE(global->isAgentOnline());
    EXPECT_FALSE(controller->nodeInfo().has_value());
    EXPECT_TRUE(controller->incomeList().isEmpty());  // the refresh ended before the incomes
}

// An income reply that is no income record fails the refresh as a whole: the two node
// records that came with it are not written, nor the online flag.
TEST_F(AgentControllerTest, AnUnreadableIncomeReplyEndsTheRefreshBeforeAnythingIsWritten) {
    // The server reports State 1, which would switch the flag on. Starting from off makes an early
    // write visible.
    global->isAgentOnline = false;
    api.server().setAgentServerState(1, 1);
    // The request succeeds and only reading it fails: `list` is a text where an array is needed.
    // The final 1 limits this answer to one request.
    api.server().setData(QStringLiteral("/api/network/node_incomes"),
                         Json{{"node_id", "agent-1"}, {"list", "not a list"}}, 1);
    ::testing::internal::CaptureStdout();
    refresh();
    // Ends the capture before the checks run, so that their own failure messages reach the
    // console.
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Refresh data error: "), std::string::npos) << printed;
    EXPECT_FALSE(global->isAgentOnline());
    EXPECT_FALSE(controller->nodeInfo().has_value());
    EXPECT_FALSE(controller->nodeData().has_value());
    EXPECT_TRUE(controller->incomeList().isEmpty());
}

TEST_F(AgentControllerTest, TheWeekFiguresTakeTheLastSevenEntries) {
    // Fewer than seven entries are all taken: 1 + 2 + 3 + 4 + 5 = 15 for income_u, and 10 + 20 +
    // 30 + 40 + 50 = 150 for income.
    api.server().setData(QStringLiteral("/api/network/node_incomes"), incomeReply({1, 2, 3, 4, 5}),
                         1);
    refresh();
    EXPECT_EQ(controller->last7DaysIncomeU(), (QList<double>{1, 2, 3, 4, 5}));
    EXPECT_DOUBLE_EQ(controller->last7DaysIncomeUSum(), 15);
    EXPECT_DOUBLE_EQ(controller->last7DaysIncomeSum(), 150);

    QList<double> fortnight;
    // Of the values 1 to 14 the last seven are 8 to 14. They add up to 77 in income_u and to 770
    // in income, where each entry is ten times its position.
    for (int i = 1; i <= 14; ++i) fortnight << i;
    api.server().setData(QStringLiteral("/api/network/node_incomes"), incomeReply(fortnight), 1);
    refresh();
    EXPECT_EQ(controller->incomeList().size(), 14);
    EXPECT_EQ(controller->last7DaysIncomeU(), (QList<double>{8, 9, 10, 11, 12, 13, 14}));
    EXPECT_DOUBLE_EQ(controller->last7DaysIncomeUSum(), 77);
    // This one totals income_u as well, hence 77 and not the 770 of last7DaysIncomeSum.
    EXPECT_DOUBLE_EQ(controller->calculateLast7DaysIncomeSum(), 77);
    EXPECT_DOUBLE_EQ(controller->last7DaysIncomeSum(), 10.0 * (8 + 9 + 10 + 11 + 12 + 13 + 14));
}

TEST_F(AgentControllerTest, AnEmptyIncomeListKeepsTheFigures) {
    api.server().setData(QStringLiteral("/api/network/node_incomes"), incomeReply({1, 2}), 1);
    refresh();
    // A readable reply with no entries, as opposed to a failed or unreadable one.
    api.server().setData(QStringLiteral("/api/network/node_incomes"), incomeReply({}), 1);
    refresh();
    EXPECT_EQ(controller->last7DaysIncomeU(), (QList<double>{1, 2}));
}

// An empty `incomeU` stands for a controller that never received a list, not for a reply with an
// empty one: the test then skips the refresh.
struct MaxCase {
    const char* label;
    QList<double> incomeU;
    double max;
};
void PrintTo(const MaxCase& c, std::ostream* os) { *os << c.label; }

class ChartMaxTest : public AgentControllerTest, public ::testing::WithParamInterface<MaxCase> {};

TEST_P(ChartMaxTest, TheChartsUpperBound) {
    const MaxCase& c = GetParam();
    if (!c.incomeU.isEmpty()) {
        api.server().setData(QStringLiteral("/api/network/node_incomes"), incomeReply(c.incomeU),
                             1);
        refresh();
    }
    // 1.1 has no exact binary form, so the product is compared with a small tolerance.
    EXPECT_NEAR(controller->getMaxIncome(), c.max, 1e-9);
}

// The largest entry, 5, gives 5 * 1.1 = 5.5. When all entries are zero, 15 takes the place of the
// maximum and is still multiplied: 15 * 1.1 = 16.5. Without a list the bound is 15 itself.
INSTANTIATE_TEST_SUITE_P(Incomes, ChartMaxTest,
                         ::testing::Values(MaxCase{"largest times 1.1", {2, 5, 3}, 5.5},
                                           MaxCase{"all zero", {0, 0, 0}, 16.5},
                                           MaxCase{"no list", {}, 15}));

// ---------------------------------------------------------------- service-state reminder

TEST_F(AgentControllerTest, TheReminderRepeatsEveryFiveMinutesAndRestartsAfterAnHour) {
    // A reminder needs both a running agent and a service state that calls for one, here 7, the
    // second argument on the next line.
    global->isAgentRunning = true;
    api.server().setAgentServerState(1, 7);
    const QDateTime start = clock.now();
    // The first refresh reminds at once, and its time becomes minute 0 of the cycle.
    refreshAtMinute(start, 0);
    ASSERT_EQ(ui->reminders.size(), 1);
    refreshAtMinute(start, 0);  // the same minute: armed already, minute 0 does not repeat
    refreshAtMinute(start, 4);
    EXPECT_EQ(ui->reminders.size(), 1);
    refreshAtMinute(start, 5);
    EXPECT_EQ(ui->reminders.size(), 2);
    refreshAtMinute(start, 7);
    refreshAtMinute(start, 10);
    EXPECT_EQ(ui->reminders.size(), 3);
    // No refresh fell on the marks from 15 to 50. They are not made up for: minute 55 adds a
    // single reminder, the fourth.
    refreshAtMinute(start, 55);
    EXPECT_EQ(ui->reminders.size(), 4);
    refreshAtMinute(start, 60);  // a fresh cycle, armed at minute 60
    EXPECT_EQ(ui->reminders.size(), 5);
    // Four minutes into the new cycle, so it behaves like minute 4 of the first one.
    refreshAtMinute(start, 64);
    EXPECT_EQ(ui->reminders.size(), 5);
    refreshAtMinute(start, 65);
    EXPECT_EQ(ui->reminders.size(), 6);
}

// The refreshes of one 5-minute mark, some seconds apart: the reminder of that mark shows
// once, so a user who closed it does not see it again that minute.
struct MarkCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and has
    // to be unique within the list.
    const char* name;
    int mark;                 // minutes into the cycle
    QList<int> secondsAfter;  // refreshes within that minute
    int reminders;            // shown in all, the cycle's first included
};

class ReminderMarkTest : public AgentControllerTest,
                         public ::testing::WithParamInterface<MarkCase> {};

TEST_P(ReminderMarkTest, EachMarkRemindsOnce) {
    const MarkCase& c = GetParam();
    global->isAgentRunning = true;
    api.server().setAgentServerState(1, 7);
    const QDateTime start = clock.now();
    refreshAtMinute(start, 0);
    for (int seconds : c.secondsAfter) {
        // For mark 25 and second 1 this is start + 1501 s.
        clock.setNow(start.addSecs(c.mark * 60LL + seconds));
        refresh();
    }
    EXPECT_EQ(ui->reminders.size(), c.reminders);
}

// FirstMark: five refreshes within minute 5 add one reminder to that of minute 0, which makes 2.
// LaterMark: no refresh falls on the exact mark, yet the one at 25:01 still reminds, and those at
// 25:06 and 25:59 do not. CycleStart: minute 0 has already reminded, so the total stays 1.
INSTANTIATE_TEST_SUITE_P(Marks, ReminderMarkTest,
                         ::testing::Values(MarkCase{"FirstMark", 5, {0, 5, 10, 30, 55}, 2},
                                           MarkCase{"LaterMark", 25, {1, 6, 59}, 2},
                                           MarkCase{"CycleStart", 0, {5, 10, 59}, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReminderCase {
    int serviceState;
    bool agentRunning;
    bool reminded;
};
void PrintTo(const ReminderCase& c, std::ostream* os) {
    *os << "ServiceState " << c.serviceState << (c.agentRunning ? " running" : " not running");
}

class ReminderStateTest : public AgentControllerTest,
                          public ::testing::WithParamInterface<ReminderCase> {};

TEST_P(ReminderStateTest, OnlySomeServiceStatesOfARunningAgentRemind) {
    const ReminderCase& c = GetParam();
    global->isAgentRunning = c.agentRunning;
    // State is 1, online, in each row, so the outcome depends on the service state and the running
    // flag alone.
    api.server().setAgentServerState(1, c.serviceState);
    refresh();
    EXPECT_EQ(ui->reminders.size(), c.reminded ? 1 : 0);
}

// 5, 7 and 12 remind, 1 and 6 do not. The last row repeats 7 with the agent stopped, which shows
// that the state alone is not enough.
INSTANTIATE_TEST_SUITE_P(ServiceStates, ReminderStateTest,
                         ::testing::Values(ReminderCase{5, true, true}, ReminderCase{7, true, true},
                                           ReminderCase{12, true, true},
                                           ReminderCase{1, true, false},
                                           ReminderCase{6, true, false},
                                           ReminderCase{7, false, false}));

TEST_F(AgentControllerTest, ConfirmingTheReminderOpensTheNodesPage) {
    global->isAgentRunning = true;
    api.server().setAgentServerState(1, 5);
    ui->answer = UiPort::ReminderAnswer::openNodePage;
    refresh();
    // The expected address comes from the same function that builds the link, so this checks that
    // the page is opened for the right id, not how the address is formed.
    EXPECT_EQ(ui->links,
              QStringList{ApiService::fetchNodeDetails(QStringLiteral("agent-1")).value()});
    EXPECT_TRUE(ui->toasts.isEmpty());
}

TEST_F(AgentControllerTest, WithoutAnAgentIdTheNodePageIsAToastInstead) {
    global->isAgentRunning = true;
    // Only the stored id is cleared. refresh() still passes "agent-1", so the records arrive and
    // the reminder shows; what lacks an id is the link to the page.
    global->agentId.clear();
    api.server().setAgentServerState(1, 5);
    ui->answer = UiPort::ReminderAnswer::openNodePage;
    refresh();
    ASSERT_EQ(ui->toasts.size(), 1);
    EXPECT_EQ(ui->toasts.first().message, QStringLiteral("msg_dialog_node_empty"));
    EXPECT_EQ(ui->toasts.first().title, QStringLiteral("msg_dialog_error"));
    EXPECT_EQ(ui->links, QStringList{QString()});  // an empty address opens nothing
}

TEST_F(AgentControllerTest, TheReminderCancelOpensTheOpenRegionsAndItsCrossNothing) {
    global->isAgentRunning = true;
    api.server().setAgentServerState(1, 12);
    ui->answer = UiPort::ReminderAnswer::viewOpenRegions;
    // Without a locale controller the page follows the language the texts are shown in.
    Translation::instance().useLocale(AppLocale::zhCN());
    refresh();
    EXPECT_EQ(ui->links, QStringList{AppConfig::t4WebUrlZH()});
    // Cleared after each check, so that the next one sees only the link of its own reminder.
    ui->links.clear();
    // Moves to the next five-minute mark; without this step the refresh would show no reminder and
    // open no link.
    clock.advance(5min);
    Translation::instance().useLocale(AppLocale::enUS());
    refresh();
    EXPECT_EQ(ui->links, QStringList{AppConfig::t4WebUrlEN()});
    ui->links.clear();
    ui->answer = UiPort::ReminderAnswer::closed;
    clock.advance(5min);
    refresh();
    // Minutes 0, 5 and 10 each reminded. The last reminder was therefore shown, and the missing
    // link is due to its answer.
    EXPECT_EQ(ui->reminders.size(), 3);
    EXPECT_TRUE(ui->links.isEmpty());
}

// ---------------------------------------------------------------- bandwidth

struct SlotCase {
    qint64 now;
    std::optional<qint64> record;  // created_at of the chosen record
};
void PrintTo(const SlotCase& c, std::ostream* os) { *os << "now " << c.now; }

// The lookup is a static function, so neither a controller nor a server is set up.
class BandwidthSlotTest : public ::testing::TestWithParam<SlotCase> {
protected:
    TestClock clock;
};

TEST_P(BandwidthSlotTest, TheRecordOfTheCurrentFiveMinuteSlot) {
    const SlotCase& c = GetParam();
    clock.setNow(QDateTime::fromSecsSinceEpoch(c.now));
    const auto found = AgentController::findCurrentBandwidthRecord(
        {bandwidthAt(1000), bandwidthAt(1300), bandwidthAt(1600)});
    // Compares presence first: a case that expects no record, or finds none, must not reach the
    // dereference below.
    ASSERT_EQ(found.has_value(), c.record.has_value());
    if (found) {
        EXPECT_EQ(found->createdAt, *c.record);
    }
}

// The rows agree on the latest record that does not begin after now. The start counts as inside
// (1000 gives 1000), and one second before the next record the earlier one still holds (1299 gives
// 1000). Before the first there is none (999), and long after the last, at 2500, that last one is
// still returned.
INSTANTIATE_TEST_SUITE_P(Slots, BandwidthSlotTest,
                         ::testing::Values(SlotCase{1350, 1300}, SlotCase{1650, 1600},
                                           SlotCase{2500, 1600}, SlotCase{999, std::nullopt},
                                           SlotCase{1000, 1000}, SlotCase{1299, 1000}));

TEST(BandwidthSlot, AnEmptyListHasNoRecord) {
    TestClock clock;
    EXPECT_FALSE(AgentController::findCurrentBandwidthRecord({}).has_value());
}

class BandwidthCheckTest : public AgentControllerTest {
protected:
    // Records every 5 minutes from an hour ago, the current slot's upload `upload`.
    void serveBandwidths(double upload) {
        // Entry 12 lies at first + 12 * 300 = first + 3600, which is exactly now. Entries 13 to 23
        // lie in the future. All except entry 12 have an upload of 50, so a warning can only come
        // from choosing the current slot.
        const qint64 first = clock.now().toSecsSinceEpoch() - 3600;
        Json list = Json::array();
        for (int i = 0; i < 24; ++i)
            list.push_back({{"created_at", first + i * 300},
                            {"bandwidth_down_load", 1},
                            {"bandwidth_up_load", i == 12 ? upload : 50.0}});
        api.server().setData(QStringLiteral("/api/network/node_bandwidths"),
                             Json{{"node_id", "agent-1"}, {"list", list}});
    }
};

TEST_F(BandwidthCheckTest, AWeakUploadInTheCurrentSlotWarnsByAToast) {
    serveBandwidths(9.5);
    // Called directly, the check does not ask whether the agent runs; that condition belongs to
    // the refresh.
    runTask(controller->getNodeBandwidths());
    const auto requests = api.server().requestsTo(QStringLiteral("/api/network/node_bandwidths"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().queryValue(QStringLiteral("node_id")), QStringLiteral("agent-1"));
    EXPECT_EQ(requests.first().queryValue(QStringLiteral("date")),
              clock.now().date().toString(QStringLiteral("yyyy-MM-dd")));
    ASSERT_EQ(ui->toasts.size(), 1);
    EXPECT_EQ(ui->toasts.first().message, QStringLiteral("run_pcdn_net_tip"));
    EXPECT_EQ(ui->toasts.first().title, QStringLiteral("gentleReminder"));
}

TEST_F(BandwidthCheckTest, AnUploadOfTenIsNoWarning) {
    // The limit itself: 9.5 warns in the test above, 10 does not, so only values below 10 count as
    // weak.
    serveBandwidths(10);
    runTask(controller->getNodeBandwidths());
    EXPECT_EQ(bandwidthRequests(), 1);
    EXPECT_TRUE(ui->toasts.isEmpty());
}

TEST_F(BandwidthCheckTest, TheCheckRunsAtMostEveryFiveMinutes) {
    serveBandwidths(5);
    runTask(controller->getNodeBandwidths());
    // 299 s is one second short of the five minutes, and the further second below completes them.
    // The limit is inclusive: at exactly 300 s the check runs again.
    clock.advance(299s);
    runTask(controller->getNodeBandwidths());
    EXPECT_EQ(bandwidthRequests(), 1);
    EXPECT_EQ(ui->toasts.size(), 1);
    clock.advance(1s);
    runTask(controller->getNodeBandwidths());
    EXPECT_EQ(bandwidthRequests(), 2);
}

TEST_F(BandwidthCheckTest, WithoutAnAgentIdNothingIsAskedButTheTimeIsTaken) {
    global->agentId.clear();
    runTask(controller->getNodeBandwidths());
    global->agentId = QStringLiteral("agent-1");
    // The clock has not moved since the first call, so this one is turned away by the five-minute
    // limit although the id is back.
    runTask(controller->getNodeBandwidths());
    EXPECT_EQ(bandwidthRequests(), 0);
}

TEST_F(BandwidthCheckTest, ARefreshChecksOnlyWhileTheAgentRunsAndIsOnline) {
    serveBandwidths(5);
    refresh();  // online by the agent server, but not running
    EXPECT_EQ(bandwidthRequests(), 0);
    global->isAgentRunning = true;
    refresh();
    // The refresh does not wait for the check it starts, so the event loop has to run until the
    // toast arrives.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ui->toasts.isEmpty(); }));
    EXPECT_EQ(bandwidthRequests(), 1);
    refresh();  // within the 5 minutes
    EXPECT_EQ(bandwidthRequests(), 1);
}

}  // namespace
