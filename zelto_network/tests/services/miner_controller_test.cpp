/*
 * Feeds hand-made revenue replies to MinerController::updateFromJSON and checks the figures, the
 * month and chart lists and the log that result. The reply's income, month list, account, epoch
 * and increment are tested mostly one at a time, to show which figures each part moves on its own.
 * updateIncome is then stepped with the test clock to check growth within a day and the reset
 * after one. Malformed replies must fail without changing anything, while a refused one counts as
 * a success that brings nothing.
 */
#include "services/miner_controller.h"

#include "common/test_clock.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// 15 December 2026, 09:00 local time.
const QDateTime kNow(QDate(2026, 12, 15), QTime(9, 0));

QString label(int daysBefore) {
    return kNow.addDays(-daysBefore).toString(QStringLiteral("MM-dd"));
}

QStringList labels(const QList<IncomeData>& days) {
    QStringList out;
    for (const IncomeData& day : days) out << day.x;
    return out;
}

// The month list of `count` days ending `lastDaysBefore` days before today, each day's
// income its distance from today.
Json monthList(int count, int lastDaysBefore) {
    // Counts down to `lastDaysBefore`, so the list is oldest first: monthList(25, 6) runs from 30
    // to 6 days before today, with incomes 30 down to 6.
    Json list = Json::array();
    for (int before = lastDaysBefore + count - 1; before >= lastDaysBefore; --before) {
        list.push_back({{"k", label(before).toStdString()}, {"v", before}});
    }
    return list;
}

Json reply(Json data) { return {{"code", 0}, {"data", std::move(data)}}; }

class MinerControllerTest : public ::testing::Test {
protected:
    // Declared before the controller, whose constructor already reads the time for its fourteen
    // day labels; built later, the labels would not match kNow.
    TestClock clock{kNow};
    LogCapture logs;
    MinerController controller;
};

TEST_F(MinerControllerTest, StartsWithTheFourteenDaysBeforeTodayOldestFirst) {
    QStringList expected;
    // With today on 15 December these are 12-01 to 12-14.
    for (int before = 14; before >= 1; --before) expected << label(before);
    EXPECT_EQ(labels(controller.chartIncomes), expected);
    EXPECT_EQ(
        controller.chartIncomes.first().toString(),
        QStringLiteral("IncomeData{x: ") + label(14) + QStringLiteral(", y: 0, bSelected: false}"));
    // The days exist from the start, but the shown list stays empty until a reply with months or
    // an epoch publishes it.
    EXPECT_TRUE(controller.chartIncomeList().isEmpty());
    EXPECT_EQ(controller.epochToken, QStringLiteral("ZLT3"));
}

TEST_F(MinerControllerTest, TodaysIncomeAloneRaisesTheOtherShownFigures) {
    const Result<qint64> since =
        controller.updateFromJSON(reply({{"income", {{"today", 1.5}, {"total", 20}}}}));
    ASSERT_TRUE(since);
    // 0 stands for a reply without "since".
    EXPECT_EQ(*since, 0);
    EXPECT_DOUBLE_EQ(controller.todayIncome(), 1.5);
    EXPECT_DOUBLE_EQ(controller.totalIncome(), 20);
    // The reply has no month list, so the sums would be 0; each is lifted to today's income, since
    // none of them may show less than today.
    EXPECT_DOUBLE_EQ(controller.weekIncome(), 1.5);
    EXPECT_DOUBLE_EQ(controller.monthIncome(), 1.5);
    EXPECT_DOUBLE_EQ(controller.yesterdayIncome(), 1.5);
    EXPECT_TRUE(controller.chartIncomeList().isEmpty());
    EXPECT_TRUE(logs.contains(QStringLiteral("[IncomeData]：jMap: ")));
}

TEST_F(MinerControllerTest, TheTotalIsNeverBelowToday) {
    ASSERT_TRUE(controller.updateFromJSON(reply({{"income", {{"today", 2}, {"total", 1}}}})));
    EXPECT_DOUBLE_EQ(controller.totalIncome(), 2);
}

TEST_F(MinerControllerTest, AShortMonthIsPaddedWithTheMissingDaysBeforeToday) {
    // 25 days, the last of them 6 days before today: the 5 days after it are missing.
    ASSERT_TRUE(controller.updateFromJSON(reply({{"month_incomes", monthList(25, 6)}})));
    QStringList expected;
    for (int before = 5; before >= 1; --before) expected << label(before);
    for (int before = 30; before >= 6; --before) expected << label(before);
    EXPECT_EQ(labels(controller.monthIncomes), expected);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(controller.monthIncomes[i].y, 0);

    // Of the 30 entries, mid(16) leaves the last 14, which are the days from 19 to 6 before today.
    EXPECT_EQ(labels(controller.chartIncomes), expected.mid(16));
    EXPECT_EQ(controller.chartIncomeList(), controller.chartIncomes);
    // Last 7 days of the list: 12 … 6 days before today, each worth its distance.
    EXPECT_DOUBLE_EQ(controller.weekIncome(), 12 + 11 + 10 + 9 + 8 + 7 + 6);
    // The sum of 6 to 30, which is 450; the padded days add 0.
    EXPECT_DOUBLE_EQ(controller.monthIncome(), (6 + 30) * 25 / 2.0);
    EXPECT_DOUBLE_EQ(controller.yesterdayIncome(), 7);  // the chart's 13th day
}

TEST_F(MinerControllerTest, AnEmptyMonthIsTheThirtyDaysBeforeTodayAtZero) {
    ASSERT_TRUE(controller.updateFromJSON(reply({{"month_incomes", Json::array()}})));
    QStringList expected;
    for (int before = 30; before >= 1; --before) expected << label(before);
    EXPECT_EQ(labels(controller.monthIncomes), expected);
    EXPECT_EQ(controller.chartIncomes.size(), 14);
    EXPECT_DOUBLE_EQ(controller.yesterdayIncome(), 0);
}

TEST_F(MinerControllerTest, ChartDaysLabelledMonthDotDayAreSortedByDate) {
    Json list = Json::array();
    // Twenty days in no order. The last 14 are taken by position first and sorted afterwards:
    // 12.14 is the latest date but stands among the first six, so it is not in the chart. Sorting
    // must compare dates, as plain text would put 12.10 before 12.2.
    for (const char* day :
         {"12.3", "11.20", "12.1",  "11.25", "12.14", "11.28", "12.10", "11.22", "12.5", "11.30",
          "12.8", "11.26", "12.12", "11.21", "12.7",  "11.29", "12.2",  "11.24", "12.9", "11.27"}) {
        list.push_back({{"k", day}, {"v", 1}});
    }
    ASSERT_TRUE(controller.updateFromJSON(reply({{"month_incomes", list}})));
    // The received days follow the padding; the chart's 14 are theirs, in date order.
    EXPECT_EQ(labels(controller.chartIncomes),
              (QStringList{"11.21", "11.22", "11.24", "11.26", "11.27", "11.29", "11.30", "12.2",
                           "12.5", "12.7", "12.8", "12.9", "12.10", "12.12"}));
}

TEST_F(MinerControllerTest, AnEmptyEpochTokenKeepsTheUnitButRefreshesTheFigures) {
    ASSERT_TRUE(controller.updateFromJSON(reply({{"epoch", {{"token", ""}}}})));
    EXPECT_EQ(controller.epochToken, QStringLiteral("ZLT3"));
    // The reply had no months, yet the shown chart is filled: the epoch part alone is enough to
    // publish it.
    EXPECT_EQ(controller.chartIncomeList(), controller.chartIncomes);
    ASSERT_TRUE(controller.updateFromJSON(reply({{"epoch", {{"token", "ZLT4"}}}})));
    EXPECT_EQ(controller.epochToken, QStringLiteral("ZLT4"));
}

TEST_F(MinerControllerTest, TheAccountAndTheIncrementAndSinceComeFromTheReply) {
    const Result<qint64> since = controller.updateFromJSON(
        reply({{"account", {{"user_id", "u-1"}, {"wallet_address", "zelto1w"}, {"code", "BIND-9"}}},
               {"info", {{"income_incr", 90}}},
               {"since", 42}}));
    ASSERT_TRUE(since);
    EXPECT_EQ(*since, 42);
    EXPECT_EQ(controller.account(), QStringLiteral("u-1"));
    EXPECT_EQ(controller.walletAddress(), QStringLiteral("zelto1w"));
    EXPECT_EQ(controller.userCode(), QStringLiteral("BIND-9"));
    // 90 divided by 360.
    EXPECT_DOUBLE_EQ(controller.incomeIncr, 0.25);
}

TEST_F(MinerControllerTest, ARefusedReplyChangesNothing) {
    const Result<qint64> since =
        controller.updateFromJSON({{"code", 3}, {"data", {{"income", {{"today", 9}}}}}});
    ASSERT_TRUE(since);
    EXPECT_EQ(*since, 0);
    EXPECT_DOUBLE_EQ(controller.todayIncome(), 0);
}

// One malformed reply. Four of the five rows also carry an income part, so a parser that stored
// figures before it had read the whole reply would be caught by todayIncome.
struct BrokenReply {
    const char* name;
    Json map;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BrokenReply; failures then show the row's name.
void PrintTo(const BrokenReply& row, std::ostream* os) { *os << row.name; }

class MinerControllerBrokenTest : public MinerControllerTest,
                                  public ::testing::WithParamInterface<BrokenReply> {};

TEST_P(MinerControllerBrokenTest, FailsAndChangesNothing) {
    EXPECT_FALSE(controller.updateFromJSON(GetParam().map));
    EXPECT_DOUBLE_EQ(controller.todayIncome(), 0);
    EXPECT_TRUE(controller.monthIncomes.isEmpty());
}

// The generator at the end turns the names into test names, so they must be unique and hold
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Shapes, MinerControllerBrokenTest,
    ::testing::Values(
        BrokenReply{"CodeAsText", {{"code", "0"}}},
        BrokenReply{"DayWithoutLabel", reply({{"income", {{"today", 1}}},
                                              {"month_incomes", Json::array({{{"v", 1}}})}})},
        BrokenReply{"NumberAsText", reply({{"income", {{"today", "3.21"}}}})},
        BrokenReply{
            "AccountWithoutWallet",
            reply({{"income", {{"today", 1}}}, {"account", {{"user_id", "u"}, {"code", "c"}}}})},
        BrokenReply{"EpochAsNumber", reply({{"income", {{"today", 1}}}, {"epoch", 4211}})}),
    [](const ::testing::TestParamInfo<BrokenReply>& info) { return std::string(info.param.name); });

TEST_F(MinerControllerTest, EachTickAddsTheIncrementWithinADay) {
    ASSERT_TRUE(controller.updateFromJSON(reply({{"info", {{"income_incr", 90}}}})));
    for (int tick = 0; tick < 4; ++tick) {
        clock.advance(5s);
        controller.updateIncome();
    }
    // Four ticks of 0.25. Total and week started at 0 and are pulled up as today's income passes
    // them.
    EXPECT_DOUBLE_EQ(controller.todayIncome(), 1.0);
    EXPECT_DOUBLE_EQ(controller.totalIncome(), 1.0);
    EXPECT_DOUBLE_EQ(controller.weekIncome(), 1.0);
}

TEST_F(MinerControllerTest, ADayAfterTheLastResetTodaysIncomeAndItsIncrementStartOver) {
    ASSERT_TRUE(controller.updateFromJSON(
        reply({{"income", {{"today", 5}, {"total", 50}}}, {"info", {{"income_incr", 90}}}})));
    // A full day since the controller was built. This reset also drops the increment, unlike the
    // change of date in the bridge's midnight test, where the first tick of the new day still adds
    // 0.1.
    clock.advance(24h);
    controller.updateIncome();
    EXPECT_DOUBLE_EQ(controller.todayIncome(), 0);
    EXPECT_DOUBLE_EQ(controller.incomeIncr, 0);
    EXPECT_DOUBLE_EQ(controller.totalIncome(), 50);
}

TEST_F(MinerControllerTest, TheAccountsBindingCodeIsTakenButNeverLogged) {
    ASSERT_TRUE(controller.updateFromJSON(reply(
        {{"account", {{"user_id", "u-1"}, {"wallet_address", "w-1"}, {"code", "BIND-7731"}}}})));
    EXPECT_EQ(controller.userCode(), QStringLiteral("BIND-7731"));
    // Without any record the loop below would pass while checking nothing.
    ASSERT_FALSE(logs.records().isEmpty());
    for (const LogRecord& record : logs.records())
        EXPECT_FALSE(record.message.contains(QLatin1String("BIND-7731")))
            << record.message.toStdString();
    // The mask replaces the account's code where the account is printed; the closing brace shows
    // that it is the last field there.
    EXPECT_TRUE(logs.contains(QStringLiteral("code: ******}")));
    // The reply's own status code stays readable.
    EXPECT_TRUE(logs.contains(QStringLiteral("jMap: {\"code\":0,")));
}

}  // namespace
