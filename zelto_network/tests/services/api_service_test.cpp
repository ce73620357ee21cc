#include "services/api_service.h"
#include "common/test_clock.h"
#include "controllers/locale_controller.h"
#include "network/http_client_utils.h"
#include "network/network_helper.h"
#include "support/api_stand_in.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"

#include <QTest>

#include <gtest/gtest.h>

using Json = ApiResponse::Json;
using testing_support::runTask;

namespace {

// One API call and the request it must send.
struct CallCase {
    // Used as the test's name, so it has to be a unique identifier without spaces or punctuation.
    const char* label;
    // Kept as a function because the table is built before any fixture exists. The request must
    // not start until SetUp has run and the server is there to receive it.
    std::function<QCoro::Task<>()> call;
    QByteArray method;
    QString path;
    // Compared before any decoding, so that a "+" sent as it is cannot pass for an encoded one.
    QString rawQuery;         // exactly as sent, percent-encoded
    // A list tells three cases apart: an empty one means the header is not sent, and a header sent
    // twice would give two entries.
    QList<QByteArray> langs;  // every value of the language header
    // Includes the order of the keys. Empty for the GET calls.
    QByteArray body;          // exactly as sent
};
// Found by GoogleTest through argument-dependent lookup, so that a failing case is reported by its
// label.
void PrintTo(const CallCase& c, std::ostream* os) { *os << c.label; }

class ApiCallTest : public ::testing::TestWithParam<CallCase> {
protected:
    ApiStandIn api;
    // With the cached address gone, calls that need an IP take the one stored under `local_ip`,
    // which is what the expected queries contain.
    void SetUp() override {
        runTask(NetworkHelper::clearCachedIP());
        PreferencesHelper::setString(QStringLiteral("local_ip"), QStringLiteral("198.51.100.4"));
    }
};

TEST_P(ApiCallTest, SendsTheRequestOfTheCall) {
    const CallCase& c = GetParam();
    runTask(c.call());
    // Asserted, not merely expected, because first() on an empty list is not allowed. It also
    // rules out an extra request, such as a lookup of the IP address or a second attempt.
    ASSERT_EQ(api.server().requests().size(), 1);
    const auto& request = api.server().requests().first();
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.path, c.path);
    EXPECT_EQ(request.rawQuery, c.rawQuery);
    EXPECT_EQ(request.headerValues("lang"), c.langs);
    EXPECT_EQ(request.body, c.body);
    // Only calls with a body have to name its type.
    if (!c.body.isEmpty()) {
        EXPECT_EQ(request.header("content-type"), "application/json");
    }
}

// A model call's answer: a model, nothing, or a failure.
template <class T>
bool hasModel(const Result<std::optional<T>>& answer) {
    // A Result around an optional has three outcomes: a failure, a success without a model, and a
    // model. False here covers the first two, so tests that must tell them apart ask failed() as
    // well. The Result is checked first because it may hold no optional to look into.
    return answer && answer->has_value();
}
template <class T>
bool failed(const Result<std::optional<T>>& answer) {
    return !answer;
}

// Turns a call of any result type into one that returns a plain task, so that different calls fit
// into the same table. The result is dropped; only the request or the log matters to the users of
// this helper.
template <class F>
std::function<QCoro::Task<>()> callOf(F op) {
    // The coroutine reads `op` from the closure object, not from a copy of its own. The
    // std::function must therefore stay alive until the task has ended, as it does in the
    // parameter table.
    return [op]() -> QCoro::Task<> { co_await op(); };
}

const QList<QByteArray> kEn{"en"};

// Several arguments hold characters that mean something in a query: "k+1&x=2" has to go out as
// k%2B1%26x%3D2, and a space as %20, not as "+". In a JSON body the same "+" and "@" stay as they
// are. The flag of emailVerifyCode becomes type 1 for true and 0 for false. checkActivity gets a
// limit of one attempt, so the row never waits for a retry. checkVersion is the one row without a
// language header.
INSTANTIATE_TEST_SUITE_P(
    Calls, ApiCallTest,
    ::testing::Values(
        CallCase{"getUserInfo",
                 callOf([] { return ApiService::getUserInfo(QStringLiteral("k+1&x=2")); }), "GET",
                 QStringLiteral("/api/network/user_by_key"), QStringLiteral("key=k%2B1%26x%3D2"),
                 kEn, ""},
        CallCase{"checkActivity", callOf([] { return ApiService::checkActivity(1); }), "GET",
                 QStringLiteral("/api/network/check_activity"), QStringLiteral("ip=198.51.100.4"),
                 kEn, ""},
        CallCase{
            "emailVerifyCode",
            callOf([] { return ApiService::emailVerifyCode(QStringLiteral("a+b@x.com"), true); }),
            "POST",
            QStringLiteral("/api/network/email_verify_code"),
            {},
            kEn,
            R"({"email":"a+b@x.com","type":1})"},
        CallCase{
            "emailVerifyCodeNew",
            callOf([] { return ApiService::emailVerifyCode(QStringLiteral("n@x.com"), false); }),
            "POST",
            QStringLiteral("/api/network/email_verify_code"),
            {},
            kEn,
            R"({"email":"n@x.com","type":0})"},
        CallCase{"accountExists",
                 callOf([] { return ApiService::accountExists(QStringLiteral("a+b@x.com")); }),
                 "GET", QStringLiteral("/api/network/account_exists"),
                 QStringLiteral("account=a%2Bb%40x.com"), kEn, ""},
        CallCase{"register",
                 callOf([] {
                     // The underscore is there because `register` is a reserved word in C++. The
                     // body is the same as that of accountLogin, so the path is what tells the two
                     // calls apart.
                     return ApiService::register_(QStringLiteral("a@x.com"),
                                                  QStringLiteral("123456"));
                 }),
                 "POST",
                 QStringLiteral("/api/network/register"),
                 {},
                 kEn,
                 R"({"account":"a@x.com","verify_code":"123456"})"},
        CallCase{"accountLogin",
                 callOf([] {
                     return ApiService::accountLogin(QStringLiteral("a@x.com"),
                                                     QStringLiteral("123456"));
                 }),
                 "POST",
                 QStringLiteral("/api/network/account_login"),
                 {},
                 kEn,
                 R"({"account":"a@x.com","verify_code":"123456"})"},
        CallCase{"fetchNodeInfo",
                 callOf([] { return ApiService::fetchNodeInfo(QStringLiteral("n 1")); }), "GET",
                 QStringLiteral("/api/network/node_info"), QStringLiteral("node_id=n%201"), kEn,
                 ""},
        CallCase{"fetchNodeIncomes",
                 callOf([] { return ApiService::fetchNodeIncomes(QStringLiteral("n1")); }), "GET",
                 QStringLiteral("/api/network/node_incomes"), QStringLiteral("node_id=n1&day=14"),
                 kEn, ""},
        CallCase{"nodeBandwidths", callOf([] {
                     // The date goes into the query as the text it was given.
                     return ApiService::nodeBandwidths(QStringLiteral("n1"),
                                                       QStringLiteral("2026-12-15"));
                 }),
                 "GET", QStringLiteral("/api/network/node_bandwidths"),
                 QStringLiteral("node_id=n1&date=2026-12-15"), kEn, ""},
        CallCase{"fetchNodeInfo2",
                 callOf([] { return ApiService::fetchNodeInfo2(QStringLiteral("n1")); }), "GET",
                 QStringLiteral("/api/nodeinfo"), QStringLiteral("node_id=n1"), kEn, ""},
        CallCase{"nodeRevenue",
                 callOf([] {
                     // Takes finished JSON text and sends it as the body unchanged, where the
                     // other POST calls build theirs from separate arguments.
                     return ApiService::nodeRevenue(
                         QStringLiteral(R"({"token":"t","node_id":"n"})"));
                 }),
                 "POST",
                 QStringLiteral("/api/v2/device"),
                 {},
                 kEn,
                 R"({"token":"t","node_id":"n"})"},
        CallCase{"binding",
                 callOf([] {
                     // All four arguments are strings, so swapping two of them would still
                     // compile. A different letter for each makes a mix-up of hash, node_id,
                     // signature and area_id show in the body.
                     return ApiService::binding(QStringLiteral("h"), QStringLiteral("n"),
                                                QStringLiteral("s"), QStringLiteral("a"));
                 }),
                 "POST",
                 QStringLiteral("/api/v2/device/binding"),
                 {},
                 kEn,
                 R"({"hash":"h","node_id":"n","signature":"s","area_id":"a"})"},
        CallCase{"queryT3Code",
                 callOf([] { return ApiService::queryT3Code(QStringLiteral("c&d")); }), "GET",
                 QStringLiteral("/api/v2/device/query_code"), QStringLiteral("code=c%26d"), kEn,
                 ""},
        CallCase{"checkVersion",
                 callOf([] { return ApiService::checkVersion(); }),
                 "GET",
                 QStringLiteral("/api/v2/app_version"),
                 QStringLiteral("platform=windows"),
                 {},
                 ""},
        CallCase{"notice", callOf([] { return ApiService::notice(); }), "GET",
                 QStringLiteral("/api/v1/user/ads/notices"), QStringLiteral("platform=1"), kEn, ""},
        CallCase{"bugsList", callOf([] { return ApiService::bugsList(QStringLiteral("C 1")); }),
                 "GET", QStringLiteral("/api/v1/user/bugs/list"),
                 QStringLiteral("page=1&size=10000&code=C%201"), kEn, ""},
        CallCase{"report",
                 callOf([] {
                     // "b" stands before "a" on purpose: the body keeps the order of insertion and
                     // is not sorted by key. The second argument is the language header, so this
                     // row expects "cn" where the others expect the default.
                     return ApiService::report(Json{{"b", 2}, {"a", 1}}, QStringLiteral("cn"));
                 }),
                 "POST",
                 QStringLiteral("/api/v1/user/bugs/report"),
                 {},
                 {"cn"},
                 R"({"b":2,"a":1})"},
        CallCase{"gitbook",
                 callOf([] { return ApiService::gitbook(); }),
                 "GET",
                 QStringLiteral("/api/v1/url/gitbook"),
                 {},
                 kEn,
                 ""},
        CallCase{"discord",
                 callOf([] { return ApiService::discord(); }),
                 "GET",
                 QStringLiteral("/api/v1/url/discord"),
                 {},
                 kEn,
                 ""},
        CallCase{"registerT3",
                 callOf([] { return ApiService::registerT3(QStringLiteral("u@x")); }),
                 "POST",
                 QStringLiteral("/api/v1/storage/register_with_test4"),
                 {},
                 kEn,
                 R"({"username":"u@x"})"},
        CallCase{"queryT3Key", callOf([] { return ApiService::queryT3Key(QStringLiteral("u+x")); }),
                 "GET", QStringLiteral("/api/v1/user/code"), QStringLiteral("username=u%2Bx"), kEn,
                 ""}),
    [](const auto& info) { return std::string(info.param.label); });

// For tests that look at results or at several requests. They start from the same known IP address
// as the table above.
class ApiServiceTest : public ::testing::Test {
protected:
    ApiStandIn api;
    void SetUp() override {
        runTask(NetworkHelper::clearCachedIP());
        PreferencesHelper::setString(QStringLiteral("local_ip"), QStringLiteral("198.51.100.4"));
    }
};

TEST_F(ApiServiceTest, ModelsComeFromTheDataOfCode200) {
    const auto user = runTask(ApiService::getUserInfo(QStringLiteral("k")));
    ASSERT_TRUE(hasModel(user));
    EXPECT_EQ((*user)->account, QStringLiteral("user@example.com"));
    // The usual reply repeats the id it was asked for, so an unusual id shows that the argument
    // made the whole trip.
    const auto info = runTask(ApiService::fetchNodeInfo(QStringLiteral("node-9")));
    ASSERT_TRUE(hasModel(info));
    EXPECT_EQ((*info)->nodeId, QStringLiteral("node-9"));
    EXPECT_EQ(runTask(ApiService::fetchNodeIncomes(QStringLiteral("n"))).value()->list.size(), 14);
    EXPECT_EQ(runTask(ApiService::notice()).value()->list.size(), 1);
    EXPECT_EQ(runTask(ApiService::bugsList(QStringLiteral("c"))).value()->list.first().pics.size(),
              1);
    // gitbook gives a bare optional without a Result around it; its failures are printed, not
    // returned.
    EXPECT_EQ(runTask(ApiService::gitbook()), QStringLiteral("https://docs.zelto.example/zh"));
    EXPECT_EQ(runTask(ApiService::discord()).value()->url,
              QStringLiteral("https://discord.example/zelto"));
    EXPECT_EQ(runTask(ApiService::checkVersion()).value()->version, QStringLiteral("1.0.6"));
    EXPECT_EQ(runTask(ApiService::fetchNodeInfo2(QStringLiteral("n"))).value()->node.state, 1);
}

TEST_F(ApiServiceTest, AnotherCodeGivesNothingAndUnreadableDataAFailure) {
    const QString path = QStringLiteral("/api/network/user_by_key");
    // The final 1 makes each override serve one request, so the next reply can be set for the same
    // path without clearing this one.
    api.server().setReply(path, {200, {}, R"({"code":1,"msg":"no such key"})"}, 1);
    const auto none = runTask(ApiService::getUserInfo(QStringLiteral("k")));
    EXPECT_FALSE(hasModel(none));
    // Needed besides the line above: a missing model alone would also fit a failure. A readable
    // reply with another code is an answer, not an error.
    EXPECT_FALSE(failed(none));
    // The code says success, but the data is an array where the model needs an object, and that is
    // a failure.
    api.server().setData(path, Json::array({1}), 1);
    const auto list = runTask(ApiService::getUserInfo(QStringLiteral("k")));
    EXPECT_FALSE(hasModel(list));
    EXPECT_TRUE(failed(list));
    // Here the shape is right and one field has the wrong type. The message must name that field.
    api.server().setData(path, Json{{"address", "a"}, {"account", 5}, {"address_eth", "e"}}, 1);
    const auto mistyped = runTask(ApiService::getUserInfo(QStringLiteral("k")));
    EXPECT_TRUE(failed(mistyped));
    EXPECT_TRUE(mistyped.error().message.contains(QStringLiteral("account")));
    // An HTTP error status is treated like another code: the caller gets nothing, but no failure.
    api.server().setReply(path, {500, {}, "down"}, 1);
    EXPECT_FALSE(failed(runTask(ApiService::getUserInfo(QStringLiteral("k")))));
}

TEST_F(ApiServiceTest, GitbookSaysWhyItFailed) {
    // Every row returns no address. `failure` only says whether an error is printed with it.
    struct Row {
        const char* what;
        QByteArray body;
        bool failure;
    };
    // Data of the wrong type and an address of the wrong type are errors. An address that is
    // absent, or a reply with another code, leads to the same empty result in silence.
    const Row rows[] = {
        {"data no map", R"({"code":0,"data":[1]})", true},
        {"url no text", R"({"code":0,"data":{"url":5}})", true},
        {"no url", R"({"code":0,"data":{}})", false},
        {"another code", R"({"code":1,"msg":"later"})", false},
    };
    for (const Row& row : rows) {
        api.server().setReply(QStringLiteral("/api/v1/url/gitbook"), {200, {}, row.body}, 1);
        ::testing::internal::CaptureStdout();
        const std::optional<QString> url = runTask(ApiService::gitbook());
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_FALSE(url) << row.what;
        // Comparing with row.failure checks both ways: the text has to be there for the first two
        // rows and must be missing for the other two.
        EXPECT_EQ(printed.find("gitbook request error: ") != std::string::npos, row.failure)
            << row.what << ": " << printed;
        // The newline is part of the search, so this text has to begin a line of its own after the
        // error.
        EXPECT_EQ(printed.find("\nApiService::gitbook") != std::string::npos, row.failure)
            << row.what << ": " << printed;
    }
}

TEST_F(ApiServiceTest, AMissingBaseKeyFailsTheCallAndSendsNothing) {
    // Loads a configuration that lacks just this key, so the calls fail while building their
    // address, before anything is sent.
    api.loadConfigWithout(QStringLiteral("WebServerURLT4"));
    // The configuration's failure itself, not a reply made up for it.
    const Result<ApiResponse> sent = runTask(ApiService::accountExists(QStringLiteral("a")));
    ASSERT_FALSE(sent);
    EXPECT_TRUE(sent.error().message.contains(QStringLiteral("Network.WebServerURLT4")))
        << sent.error().message.toStdString();
    // The bundle is a real file in the temporary folder, because the test goes on to check whether
    // the call removed it.
    const QString log =
        TempFolders::writeFile(api.folders().documents(), QStringLiteral("logs.zip"), "PK-bundle");
    const Result<ApiResponse> uploaded = runTask(ApiService::uploadLogFile(log));
    ASSERT_FALSE(uploaded);
    EXPECT_TRUE(uploaded.error().message.contains(QStringLiteral("WebServerURLT4")));
    EXPECT_FALSE(QFile::exists(log)) << "a bundle that can never be sent does not stay";
    const auto model = runTask(ApiService::getUserInfo(QStringLiteral("k")));
    EXPECT_TRUE(failed(model));
    // Builds a link without a task, so its error is there at once. It names the same key as those
    // of the calls.
    EXPECT_TRUE(ApiService::fetchNodeDetails(QStringLiteral("n"))
                    .error()
                    .message.contains(QStringLiteral("WebServerURLT4")));
    // With a limit of one attempt the call ends without a retry wait, and the failure of that
    // attempt is the result. A failed attempt that has another one after it is only printed.
    EXPECT_TRUE(failed(runTask(ApiService::checkActivity(1))));
    EXPECT_TRUE(api.server().requests().isEmpty());
}

TEST_F(ApiServiceTest, NodeDetailsLinkEncodesTheIdAndSendsNothing) {
    const Result<QString> link = ApiService::fetchNodeDetails(QStringLiteral("a b"));
    // The link starts with the configured base address, and the space in the id becomes %20.
    EXPECT_EQ(link.value(), api.base() + QStringLiteral("/nodeDetails?node_id=a%20b"));
    EXPECT_TRUE(api.server().requests().isEmpty());
}

TEST_F(ApiServiceTest, CheckActivityRetriesTwoThenFourSecondsApartOnTheClock) {
    // The waits between attempts run on this clock, so they pass only when the test advances it.
    TestClock clock;
    const QString path = QStringLiteral("/api/network/check_activity");
    // No count is given, so each attempt gets the same refusal and the call has to use up all of
    // its attempts.
    api.server().setReply(path, {200, {}, R"({"code":1,"msg":"closed"})"});
    // Kept in a variable and awaited only at the end: the call is already running, and the clock
    // has to be moved while it waits.
    auto task = ApiService::checkActivity();
    // Keeps the event loop running until n requests have arrived, for at most 5 s of real time.
    const auto requestsAre = [&](int n) {
        return QTest::qWaitFor([&] { return api.server().requestsTo(path).size() == n; }, 5000);
    };
    ASSERT_TRUE(requestsAre(1));
    // The request has arrived, but the client still has to read the reply and begin its wait. If
    // the clock moved before that, the wait would start from the later time and the millisecond
    // checks below would no longer fit.
    QTest::qWait(50);
    // One millisecond short of 2 s nothing may be sent. The next millisecond triggers the second
    // attempt.
    clock.advance(std::chrono::milliseconds(1999));
    EXPECT_EQ(api.server().requestsTo(path).size(), 1);
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(requestsAre(2));
    QTest::qWait(50);
    // The second wait is twice as long as the first: 3999 ms are not enough, 4000 ms are.
    clock.advance(std::chrono::milliseconds(3999));
    EXPECT_EQ(api.server().requestsTo(path).size(), 2);
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(requestsAre(3));
    // Ends without a further advance of the clock, so the third attempt is the last by default and
    // no wait follows it.
    const auto result = runTask(std::move(task));
    // Three refusals together give nothing, but no failure either, just like a single one.
    EXPECT_FALSE(hasModel(result));
    EXPECT_FALSE(failed(result));
    // No wait may be left running on the clock after the call has ended.
    EXPECT_EQ(clock.activeTimerCount(), 0);
}

TEST_F(ApiServiceTest, CheckActivityStopsAtTheFirstOpenAnswer) {
    TestClock clock;
    const QString path = QStringLiteral("/api/network/check_activity");
    api.server().setReply(path, {500, {}, "busy"}, 1);
    // Five attempts are allowed, but the two requests counted at the end show that the rest are
    // dropped once an open answer arrives.
    auto task = ApiService::checkActivity(5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return api.server().requestsTo(path).size() == 1; }, 5000));
    QTest::qWait(50);
    clock.advance(std::chrono::seconds(2));
    const auto result = runTask(std::move(task));
    ASSERT_TRUE(hasModel(result));
    EXPECT_TRUE((*result)->open);
    EXPECT_EQ(api.server().requestsTo(path).size(), 2);
}

// An attempt that fails (a reply of code 200 whose data cannot be read) is only printed:
// the next one, 2 s later, answers.
TEST_F(ApiServiceTest, CheckActivityGoesOnAfterAFailedAttempt) {
    TestClock clock;
    const QString path = QStringLiteral("/api/network/check_activity");
    // `open` is a text where a boolean is needed, so the reply arrives well but its model cannot
    // be read.
    api.server().setReply(path, {200, {}, R"({"code":0,"data":{"open":"yes"}})"}, 1);
    auto task = ApiService::checkActivity();
    ASSERT_TRUE(QTest::qWaitFor([&] { return api.server().requestsTo(path).size() == 1; }, 5000));
    QTest::qWait(50);
    clock.advance(std::chrono::milliseconds(1999));
    EXPECT_EQ(api.server().requestsTo(path).size(), 1);
    clock.advance(std::chrono::milliseconds(1));
    const auto result = runTask(std::move(task));
    ASSERT_TRUE(hasModel(result)) << (result ? "nothing" : result.error().message.toStdString());
    EXPECT_TRUE((*result)->open);
    EXPECT_EQ(api.server().requestsTo(path).size(), 2);
    EXPECT_EQ(clock.activeTimerCount(), 0);
}

// The notices and the log upload carry the UI language as "cn" or "en", whatever the
// stored language code says.
TEST_F(ApiServiceTest, NoticesAndTheLogUploadSpeakTheUiLanguage) {
    struct Row {
        const char* language;
        const char* country;
        QByteArray sent;
    };
    // Matches neither row, so a header taken from this setting would fail both of them.
    PreferencesHelper::setString(QStringLiteral("langCode"), QStringLiteral("fr"));
    // The registry owns the controller, and the reference stays valid until the remove at the end
    // of the test.
    LocaleController& locale = Registry::instance().put(std::make_unique<LocaleController>());
    for (const Row& row : {Row{"zh", "CN", "cn"}, Row{"en", "US", "en"}}) {
        SCOPED_TRACE(row.language);
        runTask(locale.changeLocale(QLatin1String(row.language), QLatin1String(row.country)));
        // Drops the requests of the row before, so that the counts of one below hold for each
        // language.
        api.server().clearRequests();

        ASSERT_TRUE(runTask(ApiService::notice()));
        const auto notices = api.server().requestsTo(QStringLiteral("/api/v1/user/ads/notices"));
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices.first().headerValues("lang"), QList<QByteArray>{row.sent});

        // Written anew for each row, since the upload removes the bundle it has sent.
        const QString log = TempFolders::writeFile(api.folders().documents(),
                                                   QStringLiteral("logs.zip"), "PK-bundle");
        ASSERT_TRUE(runTask(ApiService::uploadLogFile(log)));
        const auto uploads = api.server().requestsTo(QStringLiteral("/api/network/upload_log"));
        ASSERT_EQ(uploads.size(), 1);
        EXPECT_EQ(uploads.first().headerValues("lang"), QList<QByteArray>{row.sent});
    }
    // The registry outlives this test. A controller left in it would decide the language of later
    // tests, which expect the default.
    Registry::instance().remove<LocaleController>();
}

TEST_F(ApiServiceTest, LocationAsksBothLanguagesAndNeedsBoth) {
    const auto location = runTask(ApiService::getLocation());
    ASSERT_TRUE(location);
    EXPECT_EQ(location->cn.province, QStringLiteral("广东"));
    EXPECT_EQ(location->en.province, QStringLiteral("Guangdong"));
    QStringList queries;
    for (const auto& r : api.server().requestsTo(QStringLiteral("/api/v2/location")))
        queries << r.rawQuery;
    // The two requests may arrive in either order, so the queries are sorted before they are
    // compared.
    queries.sort();
    EXPECT_EQ(queries, (QStringList{QStringLiteral("ip=198.51.100.4&lang=cn"),
                                    QStringLiteral("ip=198.51.100.4&lang=en")}));

    // Only one of the two requests meets this reply. The other language still answers, yet the
    // call as a whole has to fail.
    api.server().setReply(QStringLiteral("/api/v2/location"), {404, {}, "{}"}, 1);
    EXPECT_FALSE(runTask(ApiService::getLocation()));
}

TEST_F(ApiServiceTest, UploadsGoToTheirPaths) {
    const QString log =
        TempFolders::writeFile(api.folders().documents(), QStringLiteral("logs.zip"), "PK-bundle");
    const Result<ApiResponse> uploaded = runTask(ApiService::uploadLogFile(log));
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->code, 200);
    // The bundle is removed after a successful upload; the test of the missing base key shows the
    // same for one that fails before sending.
    EXPECT_FALSE(QFile::exists(log));
    const auto logRequest = api.server().requestsTo(QStringLiteral("/api/network/upload_log"));
    ASSERT_EQ(logRequest.size(), 1);
    EXPECT_EQ(logRequest.first().headerValues("lang"), kEn);

    const QString picture =
        TempFolders::writeFile(api.folders().documents(), QStringLiteral("shot.png"), "PNG");
    // Collects the progress reports. Only the last is checked, as it must reach 1.0, while the
    // number of steps is left open.
    QList<double> fractions;
    const auto reply = runTask(ApiService::uploadImage(picture, [&](double f) { fractions << f; }));
    ASSERT_TRUE(reply);
    // The stand-in keeps the picture and serves it at the address it answers.
    EXPECT_EQ((*reply)["data"]["url"],
              QString(api.base() + QStringLiteral("/reports/picture-0001.png")).toStdString());
    EXPECT_EQ(fractions.last(), 1.0);
    // Unlike the log bundle, the picture is left in place.
    EXPECT_TRUE(QFile::exists(picture));
    const auto pictureRequest = api.server().requestsTo(QStringLiteral("/api/v1/user/upload"));
    ASSERT_EQ(pictureRequest.size(), 1);
    // In a multipart body an empty line separates a part's headers from its value, so this finds
    // the form field `path` with a value that begins with "reports".
    EXPECT_TRUE(pictureRequest.first().body.contains("name=\"path\"\r\n\r\nreports"));
    EXPECT_TRUE(pictureRequest.first().body.contains("filename=\"shot.png\""));
}

// The storage binding code travels under plain names on a few paths: each of them hides
// it in the server day file, on the side where it travels, while the status `code` of
// every reply stays readable.
TEST_F(ApiServiceTest, TheStorageBindingCodeIsMaskedWhereverItTravels) {
    // Made only of letters, digits and a hyphen, which percent-encoding leaves alone. A plain text
    // search therefore finds the code in an address as well as in a body.
    const char* const code = "T3-7F2K9Q";
    const Json withCode{{"code", code}, {"user_id", "u-1"}};
    const struct {
        const char* label;
        QString path;
        Json data;  // what the server answers under "data"; null: its usual reply
        std::function<QCoro::Task<>()> call;
    } rows[] = {
        {"storage code asked for", QStringLiteral("/api/v1/user/code"), withCode,
         callOf([] { return ApiService::queryT3Key(QStringLiteral("u@x")); })},
        {"storage code registered", QStringLiteral("/api/v1/storage/register_with_test4"), withCode,
         callOf([] { return ApiService::registerT3(QStringLiteral("u@x")); })},
        {"storage code looked up", QStringLiteral("/api/v2/device/query_code"), withCode,
         callOf([code] { return ApiService::queryT3Code(QString::fromLatin1(code)); })},
        {"node bound", QStringLiteral("/api/v2/device/binding"), Json(), callOf([code] {
             // The code travels as `hash` here, so masking by the field name `code` alone would
             // miss it.
             return ApiService::binding(QString::fromLatin1(code), QStringLiteral("n-1"),
                                        QStringLiteral("sig"), QStringLiteral("a-1"));
         })},
        {"feedback listed", QStringLiteral("/api/v1/user/bugs/list"),
         Json{{"list", Json::array({{{"id", 1}, {"code", code}}})}, {"total", 1}},
         callOf([code] { return ApiService::bugsList(QString::fromLatin1(code)); })},
        {"feedback reported", QStringLiteral("/api/v1/user/bugs/report"), Json(), callOf([code] {
             // This time the code is a field of the request body, and the reply is the usual one.
             return ApiService::report(Json{{"code", code}, {"description", "d"}},
                                       QStringLiteral("en"));
         })},
        {"income pulled", QStringLiteral("/api/v2/device"),
         Json{{"account", {{"user_id", "u-1"}, {"wallet_address", "w-1"}, {"code", code}}}},
         callOf([] { return ApiService::nodeRevenue(R"({"node_id":"n-1"})"); })},
    };
    // The rows cover each side: user/code, register_with_test4 and device carry the code in the
    // reply alone, binding and report in the request body alone, and query_code and bugs/list in
    // both the query and the reply.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // A new capture for each row, so that lines logged by earlier rows are not counted.
        LogCapture logs;
        if (!row.data.is_null()) api.server().setData(row.path, row.data, 1);
        runTask(row.call());
        ASSERT_EQ(api.server().requestsTo(row.path).size(), 1);
        const QStringList lines = logs.messages(QStringLiteral("t4"));
        // One exchange gives one line that holds request and reply together, so checking this line
        // covers both sides.
        ASSERT_EQ(lines.size(), 1);
        EXPECT_FALSE(lines.first().contains(QLatin1String(code))) << lines.first().toStdString();
        // The mask has to be present too; otherwise a line that left the exchange out altogether
        // would pass the check above.
        EXPECT_TRUE(lines.first().contains(QLatin1String("******")));
        EXPECT_TRUE(lines.first().contains(QLatin1String("\"code\":0")))
            << lines.first().toStdString();
        api.server().clearRequests();
    }

    // A failed exchange: the address and the error's own texts.
    LogCapture logs;
    api.server().resetConnection(QStringLiteral("/api/v2/device/query_code"));
    // The temporary function made by callOf lives until the end of this full statement, so it
    // outlasts the task that reads from it.
    runTask(callOf([code] { return ApiService::queryT3Code(QString::fromLatin1(code)); })());
    // The connection reset was set without a count, so it is taken back once the call has run.
    api.server().clearOverrides();
    const QStringList lines = logs.messages(QStringLiteral("t4"));
    // A failed exchange logs two lines where a successful one logs a single line, and neither of
    // them may show the code.
    ASSERT_EQ(lines.size(), 2);
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(QLatin1String(code))) << line.toStdString();
}

}  // namespace
