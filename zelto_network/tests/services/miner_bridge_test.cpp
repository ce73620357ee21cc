#include "services/miner_bridge.h"

#include "common/test_clock.h"
#include "config/daemon_config.h"
#include "config/toml_text.h"
#include "services/global_service.h"
#include "services/miner_controller.h"
#include "support/api_stand_in.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/task_probe.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::waitUntil;
using Json = nlohmann::ordered_json;

namespace {

const QString kRevenuePath = QStringLiteral("/api/v2/device");

// Base64 of a compact JSON object with the node id first and the area id second. The order
// matters, because the request test rebuilds the same text and compares the body byte for byte.
QString tokenOf(const char* nodeId, const char* areaId) {
    return QString::fromLatin1(
        QByteArray::fromStdString(Json{{"node_id", nodeId}, {"area_id", areaId}}.dump())
            .toBase64());
}

// The token goes between the TOML quotes unescaped, which works because Base64 has neither quotes
// nor backslashes. An empty token leaves the node without an id.
void useToken(const QString& token) {
    DaemonConfig::getInstance(
        *toml_text::parse(QStringLiteral("[Basic]\nToken = \"%1\"\n").arg(token)));
}

// A revenue reply as the server sent it on 15 December 2026, and the one of the next day.
Json recordedDay(int dayOfMonth, double today, double total, qint64 since) {
    Json month = Json::array();
    const QDate day(2026, 12, dayOfMonth);
    // Thirty days, oldest first, ending the day before `day`: for the 15th the labels run from
    // 11-15 to 12-14. The incomes cycle between 1.0 and 2.0 in steps of 0.25.
    for (int before = 30; before >= 1; --before) {
        month.push_back(
            {{"k", day.addDays(-before).toString(QStringLiteral("MM-dd")).toStdString()},
             {"v", 1.0 + (before % 5) * 0.25}});
    }
    return {{"income", {{"today", today}, {"total", total}}},
            {"month_incomes", month},
            {"since", since},
            {"account",
             {{"user_id", "storage-user-7"},
              {"wallet_address", "zelto1qv9d5n7c3f0"},
              {"code", "T3-BIND-7"}}},
            {"epoch", {{"token", "ZLT3"}}},
            {"info", {{"income_incr", 36}}}};
}

class MinerBridgeTest : public ::testing::Test {
protected:
    void SetUp() override { useToken(tokenOf("node-7", "area-3")); }

    QList<FakeApiServer::Request> pulls() { return api.server().requestsTo(kRevenuePath); }
    Json body(qsizetype pull) { return Json::parse(pulls().value(pull).body.toStdString()); }
    // Starts a tick whose pull is answered with `since` and waits until that reply is read.
    void tickAnswered(MinerBridge& tickBridge, qint64 since) {
        // The trailing 1 limits the reply to one request. `since` must differ from the value the
        // bridge already holds, or the wait below ends before this reply is read.
        api.server().setData(kRevenuePath, {{"since", since}}, 1);
        tickBridge.activate();
        ASSERT_TRUE(waitUntil([&] { return tickBridge.since == since; }));
    }

    ApiStandIn api;
    // Must come before the controller, which labels its chart days from the clock while it is
    // being built.
    TestClock clock{QDateTime(QDate(2026, 12, 15), QTime(9, 0))};
    LogCapture logs;
    GlobalService global;
    MinerController controller;
    MinerBridge bridge{controller, global};
};

TEST_F(MinerBridgeTest, TheRevenueRequestCarriesTheNodeAndItsKeysInOrder) {
    ASSERT_TRUE(runTask(bridge.pullInfo()));
    ASSERT_EQ(pulls().size(), 1);
    EXPECT_EQ(pulls()[0].method, "POST");
    EXPECT_EQ(
        pulls()[0].body,
        QByteArray(R"({"token":")") + tokenOf("node-7", "area-3").toLatin1() +
            R"(","node_id":"node-7","keys":["income","month_incomes","account","epoch","info"],)"
            R"("since":0,"area_id":"area-3"})");
}

TEST_F(MinerBridgeTest, TheServerStandInAnswersTheRevenueRecords) {
    ASSERT_TRUE(runTask(bridge.pullInfo()));
    EXPECT_DOUBLE_EQ(controller.todayIncome(), 3.21);
    EXPECT_DOUBLE_EQ(controller.totalIncome(), 152.34);
    EXPECT_EQ(controller.chartIncomeList().size(), MinerController::kChartDays);
    EXPECT_EQ(controller.account(), QStringLiteral("user@example.com"));
    EXPECT_NE(bridge.since, 0);
    EXPECT_FALSE(logs.contains(QStringLiteral("get data err")));
}

TEST_F(MinerBridgeTest, TheNextRequestCarriesTheSinceOfTheLastReply) {
    api.server().setData(kRevenuePath, recordedDay(15, 1, 2, 42), 1);
    ASSERT_TRUE(runTask(bridge.pullInfo()));
    EXPECT_EQ(bridge.since, 42);
    // No "since" in this reply: the controller then reports 0, and the bridge must not take that
    // over its 42.
    api.server().setData(kRevenuePath, {{"income", {{"today", 1}, {"total", 2}}}}, 1);
    ASSERT_TRUE(runTask(bridge.pullInfo()));
    EXPECT_EQ(body(1)["since"], 42);
    EXPECT_EQ(bridge.since, 42);  // a reply without "since" keeps it
}

TEST_F(MinerBridgeTest, ARefusedPullStopsTheIncrement) {
    api.server().setData(kRevenuePath, recordedDay(15, 1, 2, 0), 1);
    ASSERT_TRUE(runTask(bridge.pullInfo()));
    // The controller divides income_incr by 360, so the recorded 36 becomes 0.1 a tick.
    EXPECT_DOUBLE_EQ(controller.incomeIncr, 0.1);
    api.server().setReply(kRevenuePath, {500, {}, R"({"code":500,"msg":"down"})"}, 1);
    // A refused pull still ends as a success; the refusal shows in the log and in the increment,
    // which drops from 0.1 to 0.
    ASSERT_TRUE(runTask(bridge.pullInfo()));
    EXPECT_TRUE(logs.contains(QStringLiteral("[MinerBridge]:get data statusCode 500")));
    EXPECT_DOUBLE_EQ(controller.incomeIncr, 0);
}

TEST_F(MinerBridgeTest, AnUnreadableReplyIsLoggedAndStopsTheIncrement) {
    api.server().setData(kRevenuePath, recordedDay(15, 1, 2, 0), 1);
    ASSERT_TRUE(runTask(bridge.pullInfo()));
    // "today" arrives as text instead of a number, which makes the controller reject the reply.
    api.server().setData(kRevenuePath, {{"income", {{"today", "3.21"}}}}, 1);
    ASSERT_TRUE(runTask(bridge.pullInfo()));
    EXPECT_TRUE(logs.contains(QStringLiteral("[MinerBridge]:get data err ")));
    EXPECT_DOUBLE_EQ(controller.incomeIncr, 0);
    // The next pull goes out: the busy flag was cleared.
    ASSERT_TRUE(runTask(bridge.pullInfo()));
    EXPECT_EQ(pulls().size(), 3);
}

TEST_F(MinerBridgeTest, ANodeWithoutAnIdSendsNothing) {
    useToken(QString());
    ASSERT_TRUE(runTask(bridge.pullInfo()));
    EXPECT_TRUE(pulls().isEmpty());
    // The skipped pull must not leave the bridge busy, so a token with an id lets the next one
    // out.
    useToken(tokenOf("node-8", "area-3"));
    ASSERT_TRUE(runTask(bridge.pullInfo()));
    EXPECT_EQ(pulls().size(), 1);
}

TEST_F(MinerBridgeTest, TicksDuringASlowPullSendOneRequest) {
    api.server().delay(kRevenuePath, 300, 1);
    testing_support::TaskProbe<Result<>> slow(bridge.pullInfo());
    ASSERT_TRUE(waitUntil([&] { return pulls().size() == 1; }));
    // Each tick comes while the first reply is still held back for 300 ms, so its own pull has to
    // give way.
    for (int i = 0; i < 3; ++i) {
        clock.advance(5s);
        bridge.activate();
    }
    ASSERT_TRUE(slow.waitDone());
    TestClock::settle();
    EXPECT_EQ(pulls().size(), 1);
}

TEST_F(MinerBridgeTest, TheIncrementGrowsTodayOnlyWhileTheNodeIsOnline) {
    api.server().setData(kRevenuePath, recordedDay(15, 3.2, 152, 0), 1);
    ASSERT_TRUE(runTask(bridge.pullInfo()));
    // The ticks' own pulls bring nothing but a new "since".
    tickAnswered(bridge, 7);
    // The node is still offline here, so the tick pulled but added nothing.
    EXPECT_DOUBLE_EQ(controller.todayIncome(), 3.2);
    global.isEdgeOnline.set(true);
    tickAnswered(bridge, 8);
    tickAnswered(bridge, 9);
    // Two online ticks of 0.1 on top of 3.2. The total stays at 152, as it is already above
    // today's income.
    EXPECT_DOUBLE_EQ(controller.todayIncome(), 3.4);
    EXPECT_DOUBLE_EQ(controller.totalIncome(), 152);
}

// The income figures of a recorded day and of the next, across local midnight.
TEST_F(MinerBridgeTest, AcrossMidnightTodaysIncomeIsClearedOnceAndTheNewDayPulled) {
    clock.setNow(QDateTime(QDate(2026, 12, 15), QTime(23, 59, 50)));
    // Built after the clock was moved, so whatever day it starts from is the 15th. It shares the
    // fixture's controller but keeps a "since" of its own.
    MinerBridge lateBridge(controller, global);
    global.isEdgeOnline.set(true);
    api.server().setData(kRevenuePath, recordedDay(15, 3.21, 152.34, 1765839590), 1);
    ASSERT_TRUE(runTask(lateBridge.pullInfo()));
    EXPECT_DOUBLE_EQ(controller.todayIncome(), 3.21);
    EXPECT_DOUBLE_EQ(controller.totalIncome(), 152.34);
    EXPECT_EQ(controller.chartIncomeList().last().x, QStringLiteral("12-14"));
    EXPECT_EQ(controller.account(), QStringLiteral("storage-user-7"));

    // The next day's first tick: today's income starts from nothing, and the new day's
    // reply brings the new figures. The day-change pull finds the tick's own pull running.
    api.server().setData(kRevenuePath, recordedDay(16, 0.04, 152.38, 1765926000), 1);
    // From 23:59:50 to 00:00:05 on the 16th.
    clock.advance(15s);
    lateBridge.activate();
    EXPECT_DOUBLE_EQ(controller.todayIncome(), 0.1);  // cleared, then one tick's increment
    ASSERT_TRUE(waitUntil([&] { return controller.totalIncome() == 152.38; }));
    TestClock::settle();
    EXPECT_EQ(pulls().size(), 2);
    EXPECT_EQ(body(1)["since"], 1765839590);
    EXPECT_DOUBLE_EQ(controller.todayIncome(), 0.04);
    EXPECT_EQ(controller.chartIncomeList().last().x, QStringLiteral("12-15"));
    EXPECT_EQ(lateBridge.since, 1765926000);

    // Later ticks of the same day clear nothing.
    clock.advance(5s);
    tickAnswered(lateBridge, 1765926005);
    // The pulled 0.04 plus one increment of 0.1; had the day been cleared again, 0.1 would be
    // left.
    EXPECT_DOUBLE_EQ(controller.todayIncome(), 0.14);
    EXPECT_EQ(pulls().size(), 3);
}

}  // namespace
