#include "network/network_helper.h"
#include "common/test_clock.h"
#include "support/api_stand_in.h"
#include "support/run_task.h"
#include "utils/preferences_helper.h"

#include <QTest>

#include <gtest/gtest.h>

using testing_support::runTask;

namespace {

struct ExtractCase {
    const char* body;
    const char* ip;
};
// GoogleTest finds this overload by the parameter's type and names a failing case by its body
// instead of dumping the struct's bytes.
void PrintTo(const ExtractCase& c, std::ostream* os) { *os << c.body; }

class ExtractTest : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractTest, FindsOnlyRealAddresses) {
    EXPECT_EQ(NetworkHelper::extractIP(GetParam().body), QString::fromUtf8(GetParam().ip));
}

// Where two fields hold an address the first one wins, so "ipt" gives 1.1.1.1. A number or null as
// the value, a bare array and an octet of 999 give the empty string, while tags or an assignment
// around an address do not hide it.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ExtractTest,
    ::testing::Values(ExtractCase{R"({"ip":"5.6.7.8"})", "5.6.7.8"},
                      ExtractCase{R"({"ipt":"1.1.1.1","ip":"2.2.2.2"})", "1.1.1.1"},
                      ExtractCase{R"({"host":"2001:db8::1"})", "2001:db8::1"},
                      ExtractCase{R"({"IP":"9.9.9.9"})", "9.9.9.9"},
                      ExtractCase{R"({"data":{"ip":"4.4.4.4"}})", "4.4.4.4"},
                      ExtractCase{"client 9.8.7.6 ok", "9.8.7.6"}, ExtractCase{R"({"IP":5})", ""},
                      ExtractCase{R"({"ip":null})", ""}, ExtractCase{R"({"data":[1]})", ""},
                      ExtractCase{R"(["1.2.3.4"])", ""}, ExtractCase{"999.1.1.1 is no address", ""},
                      ExtractCase{R"({"ip":"<html>10.0.0.1</html>"})", "10.0.0.1"},
                      ExtractCase{R"({"ip":"localhost"})", ""},
                      ExtractCase{R"(QZOutputJson={"ip":"8.8.4.4"};)", "8.8.4.4"},
                      ExtractCase{"", ""}));

class NetworkHelperTest : public ::testing::Test {
protected:
    ApiStandIn api;
    void SetUp() override { runTask(NetworkHelper::clearCachedIP()); }
    QString lookup(bool force = false) { return runTask(NetworkHelper::getUserIP(force)); }
};

TEST_F(NetworkHelperTest, AStoredAddressServesEvenWhenForced) {
    PreferencesHelper::setString(QStringLiteral("local_ip"), QStringLiteral("1.2.3.4"));
    EXPECT_EQ(lookup(true), QStringLiteral("1.2.3.4"));
    EXPECT_TRUE(api.server().requests().isEmpty());
}

TEST_F(NetworkHelperTest, AsksTheFirstServiceAndRemembersItsAnswer) {
    api.server().setReply(QStringLiteral("/ipJson.jsp"), {200, {}, R"({"ip":"5.6.7.8"})"});
    EXPECT_EQ(lookup(), QStringLiteral("5.6.7.8"));
    EXPECT_EQ(PreferencesHelper::getString(QStringLiteral("local_ip")), QStringLiteral("5.6.7.8"));
    ASSERT_EQ(api.server().requests().size(), 1);
    EXPECT_EQ(api.server().requests().first().rawQuery, QStringLiteral("ip=&json=true"));
    // With the stored value gone, the unchanged request count shows that the second answer did not
    // come from the server again.
    PreferencesHelper::remove(QStringLiteral("local_ip"));
    EXPECT_EQ(lookup(), QStringLiteral("5.6.7.8"));  // from memory
    EXPECT_EQ(api.server().requests().size(), 1);
}

TEST_F(NetworkHelperTest, GoesDownTheListInOrderPastBadAnswers) {
    // The body holds a well-formed address on purpose: status 500 must rule it out, or the lookup
    // would end here with 6.6.6.6.
    api.server().setReply(QStringLiteral("/ipJson.jsp"), {500, {}, R"({"ip":"6.6.6.6"})"});
    api.server().resetConnection(QStringLiteral("/r"));
    api.server().setReply(QStringLiteral("/api/ip/myip"), {200, {}, R"({"IP":5})"});
    api.server().setReply(QStringLiteral("/api/visitor.info"), {200, {}, "not json, no address"});
    EXPECT_EQ(lookup(), QStringLiteral("203.0.113.7"));  // the fifth, /checktime
    QStringList paths;
    // The client itself retries a reset connection once or more: count each service once.
    for (const auto& r : api.server().requests())
        if (paths.isEmpty() || paths.last() != r.path) paths << r.path;
    EXPECT_EQ(paths,
              (QStringList{QStringLiteral("/ipJson.jsp"), QStringLiteral("/r"),
                           QStringLiteral("/api/ip/myip"), QStringLiteral("/api/visitor.info"),
                           QStringLiteral("/checktime")}));
}

TEST_F(NetworkHelperTest, AllFailingGivesUnknownAndRemembersNothing) {
    for (const char* path :
         {"/ipJson.jsp", "/r", "/api/ip/myip", "/api/visitor.info", "/checktime", "/model-poc2/h"})
        api.server().setReply(QString::fromLatin1(path), {404, {}, "{}"});
    EXPECT_EQ(lookup(), QStringLiteral("Unknown"));
    EXPECT_FALSE(PreferencesHelper::getString(QStringLiteral("local_ip")).has_value());
    EXPECT_EQ(lookup(), QStringLiteral("Unknown"));
    // Two lookups over six services make 12 requests, so a failed round is not remembered either.
    EXPECT_EQ(api.server().requests().size(), 12);
}

TEST_F(NetworkHelperTest, AStalledServiceIsLeftAfterFiveSecondsOnTheClock) {
    TestClock clock;
    api.server().stall(QStringLiteral("/ipJson.jsp"));
    auto task = NetworkHelper::getUserIP();
    ASSERT_TRUE(QTest::qWaitFor([&] { return api.server().requests().size() == 1; }, 5000));
    QTest::qWait(30);
    // 4999 ms must leave the first service waiting; the one millisecond after it makes 5000 and
    // sends the lookup on to /r.
    clock.advance(std::chrono::milliseconds(4999));
    EXPECT_EQ(api.server().requests().size(), 1);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(runTask(std::move(task)), QStringLiteral("203.0.113.7"));
    EXPECT_EQ(api.server().requests().last().path, QStringLiteral("/r"));
}

}  // namespace
