#include "l10n/translation.h"
#include "network/cancel_token.h"
#include "network/error_handler.h"
#include "network/http_client_utils.h"
#include "network/http_log.h"
#include "network/network_checker.h"
#include "support/api_stand_in.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/small_stack.h"
#include "support/task_probe.h"
#include "support/translated_text.h"
#include "utils/preferences_helper.h"

#include <QTest>

#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

using Json = ApiResponse::Json;
using testing_support::runTask;
using testing_support::tr;

namespace {

// --- the reply envelope ---

struct EnvelopeCase {
    const char* body;
    int code;
    const char* msg;  // the message, or its beginning when it ends with ":"
    // Compared with the compact dump of the data, so "{}" stands for an empty object and not for a
    // missing value.
    const char* data;
};
// Makes a failing case print its body instead of the raw bytes of the struct.
void PrintTo(const EnvelopeCase& c, std::ostream* os) { *os << c.body; }

class EnvelopeTest : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(EnvelopeTest, ReadsTheEnvelope) {
    const EnvelopeCase& c = GetParam();
    // The body goes through the same two steps for each case: the parser handles the bytes, and
    // its result is then read as an envelope. Text that is no JSON thus ends as an ordinary
    // response with code 500.
    const ApiResponse r = ApiResponse::fromResponse(ResponseParser::parse(QByteArray(c.body)));
    EXPECT_EQ(r.code, c.code);
    const QString msg = QString::fromUtf8(c.msg);
    if (msg.endsWith(QLatin1Char(':'))) {
        EXPECT_TRUE(r.msg.startsWith(msg)) << r.msg.toStdString();
    } else {
        EXPECT_EQ(r.msg, msg);
    }
    EXPECT_EQ(r.data.dump(), c.data);
}

// A server code of 0 becomes 200 with the message "Success", whatever text came along. A null code
// falls through to ErrCode, so {"code":null,"ErrCode":0} succeeds. Other codes are kept with their
// message, as 7 with "busy", but a server's own 200 is turned into 500, since it would otherwise
// read as success. A code that is a string or a fraction, or a non-zero code without a text
// message, is a parsing error. A body that is no object is quoted in the message.
INSTANTIATE_TEST_SUITE_P(
    Bodies, EnvelopeTest,
    ::testing::Values(
        EnvelopeCase{R"({"code":0})", 200, "Success", "{}"},
        EnvelopeCase{R"({"code":0,"msg":"ok","data":{"a":1}})", 200, "Success", R"({"a":1})"},
        EnvelopeCase{R"({"ErrCode":7,"ErrMsg":"busy"})", 7, "busy", "{}"},
        EnvelopeCase{R"({"code":0,"Data":[1]})", 200, "Success", "[1]"},
        EnvelopeCase{R"({"code":null,"ErrCode":0,"data":"t"})", 200, "Success", R"("t")"},
        EnvelopeCase{R"({"code":3})", 500, "Response parsing error:", "{}"},
        EnvelopeCase{R"({"code":200,"msg":"denied"})", 500, "denied", "{}"},
        EnvelopeCase{R"({"code":"0","msg":"x"})", 500, "Response parsing error:", "{}"},
        EnvelopeCase{R"({"code":1.5,"msg":"x"})", 500, "Response parsing error:", "{}"},
        EnvelopeCase{R"({"code":4,"msg":5})", 500, "Response parsing error:", "{}"},
        EnvelopeCase{R"({"msg":"no code"})", 500, "Response parsing error:", "{}"},
        EnvelopeCase{R"([1,2])", 500, "Invalid response format:[1,2]", "{}"},
        EnvelopeCase{R"("text")", 500, "Invalid response format:\"text\"", "{}"},
        EnvelopeCase{R"({"code":0,)", 500, "Invalid response format:{\"code\":0,", "{}"},
        EnvelopeCase{"", 500, "Invalid response format:", "{}"}));

// The expected text has z before a, so keys must stay in insertion order; a JSON type that sorts
// its keys would fail.
TEST(ApiResponseTest, TextFormKeepsKeyOrder) {
    EXPECT_EQ(ApiResponse::success(Json{{"z", 1}, {"a", 2}}).toString(),
              QStringLiteral(R"({"code":200,"msg":"Success","data":{"z":1,"a":2}})"));
    EXPECT_EQ(ApiResponse::error(QStringLiteral("x")).toString(),
              QStringLiteral(R"({"code":500,"msg":"x","data":{}})"));
}

// --- requests against the stand-in ---

class HttpClientTest : public ::testing::Test {
protected:
    // Declared before the client, so the server is destroyed after it and is still there while the
    // client shuts down.
    ApiStandIn api;
    // The limits are for connecting, sending and receiving, in that order. Receiving gets only 400
    // ms so that the stalled case ends soon, yet it must stay above the delays other tests put on
    // replies.
    HttpClientUtils client{HttpLimits{std::chrono::milliseconds(2000),
                                      std::chrono::milliseconds(2000),
                                      std::chrono::milliseconds(400),
                                      {}}};

    QString url(const QString& pathAndQuery) const { return api.base() + pathAndQuery; }
    // Runs the request to its end before returning, so a test can inspect the server and the log
    // right after the call.
    ApiResponse call(const QString& pathAndQuery, const QString& method = QStringLiteral("GET"),
                     HttpRequestOptions options = {}) {
        return runTask(client.request(url(pathAndQuery), method, std::move(options)));
    }
};

struct HeaderCase {
    const char* label;
    // Without a value the preference is not written at all, which is a different case from storing
    // an empty string.
    std::optional<QString> storedLang;
    bool isLangCode;
    QList<QPair<QString, QString>> extra;
    QList<QByteArray> expectedLang;  // every value of the language header that arrives
};
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.label; }

class LanguageHeaderTest : public HttpClientTest,
                           public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(LanguageHeaderTest, SendsTheLanguageHeaderByTheRule) {
    const HeaderCase& c = GetParam();
    // The fixture's client already exists at this point, so the stored language has to be picked
    // up when a request is made and not when the client is built.
    if (c.storedLang) PreferencesHelper::setString(QStringLiteral("langCode"), *c.storedLang);
    const ApiResponse r = call(QStringLiteral("/api/v1/url/discord"), QStringLiteral("GET"),
                               {{}, c.extra, c.isLangCode});
    EXPECT_EQ(r.code, 200);
    // Stops the test here when nothing arrived, because taking the first element of an empty list
    // is not allowed.
    ASSERT_EQ(api.server().requests().size(), 1);
    // The whole list of values is compared, so a default sent beside the caller's header fails:
    // with zh stored and cn passed, {"cn"} must arrive and not both.
    EXPECT_EQ(api.server().requests().first().headerValues("lang"), c.expectedLang);
}

// The switch governs only the default header. When it is off, zh in the preferences is not sent,
// but a Lang header given by the caller still goes out. The labels become part of the test names,
// so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rules, LanguageHeaderTest,
    ::testing::Values(HeaderCase{"absent_preference_gives_en", std::nullopt, true, {}, {"en"}},
                      HeaderCase{"stored_preference", QStringLiteral("zh"), true, {}, {"zh"}},
                      HeaderCase{"off_and_no_extras", QStringLiteral("zh"), false, {}, {}},
                      HeaderCase{"caller_Lang_replaces",
                                 QStringLiteral("zh"),
                                 true,
                                 {{QStringLiteral("Lang"), QStringLiteral("cn")}},
                                 {"cn"}},
                      HeaderCase{"caller_Lang_without_default",
                                 std::nullopt,
                                 false,
                                 {{QStringLiteral("Lang"), QStringLiteral("en")}},
                                 {"en"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(HttpClientTest, SendsBodiesAsJsonWithTheirMethod) {
    // A JSON object is serialised with its keys in the order written here, while the next call
    // passes text that is already JSON and must arrive unchanged, not quoted a second time.
    call(QStringLiteral("/api/network/register"), QStringLiteral("POST"),
         {Json{{"account", "a@b.c"}, {"verify_code", "123456"}}, {}, true});
    call(QStringLiteral("/api/v1/user/bugs/report"), QStringLiteral("PUT"),
         {QStringLiteral(R"({"x":1})"), {}, true});
    call(QStringLiteral("/api/nodeinfo?node_id=n"), QStringLiteral("GET"));
    const auto& requests = api.server().requests();
    // The requests are read by index below, so a wrong count has to end the test first.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, R"({"account":"a@b.c","verify_code":"123456"})");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(requests[1].method, "PUT");
    EXPECT_EQ(requests[1].body, R"({"x":1})");
    EXPECT_EQ(requests[2].body, "");
    EXPECT_EQ(requests[2].rawQuery, QStringLiteral("node_id=n"));
}

struct FailureCase {
    const char* label;
    std::function<void(FakeApiServer&)> arrange;
    int code;
    // A function, so that the translated text is looked up while the test runs and not when the
    // cases are registered.
    std::function<QString()> msg;  // the message, or its beginning when it ends with ":"
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.label; }

class FailureTest : public HttpClientTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, EveryFailureIsAResponse) {
    const FailureCase& c = GetParam();
    const QString path = QStringLiteral("/api/v1/url/gitbook");
    // The server must be told how to misbehave before the call, which does not return until the
    // exchange is over.
    c.arrange(api.server());
    const ApiResponse r = call(path);
    EXPECT_EQ(r.code, c.code);
    const QString msg = c.msg();
    if (msg.endsWith(QLatin1Char(':'))) {
        EXPECT_TRUE(r.msg.startsWith(msg)) << r.msg.toStdString();
    } else {
        EXPECT_EQ(r.msg, msg);
    }
    // Callers can read data as an object after a failure too; it is empty, not null.
    EXPECT_TRUE(r.data.is_object() && r.data.empty());
}

FakeApiServer::Reply raw(int status, const char* body) {
    return {status, {{"Content-Type", "application/json"}}, body};
}
const QString kPath = QStringLiteral("/api/v1/url/gitbook");
// The HTTP status decides first: a 404 fails even though its body says code 0. With status 200 the
// envelope decides, and 40001 reaches the caller as it is. A stalled reply runs into the 400 ms
// receive limit, whereas a reset and a cut-off reply both count as network errors.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FailureTest,
    ::testing::Values(
        FailureCase{"status_404",
                    [](FakeApiServer& s) { s.setReply(kPath, raw(404, R"({"code":0})")); }, 500,
                    []() -> QString { return tr("badResponse") + QStringLiteral(":[404]"); }},
        FailureCase{"status_500", [](FakeApiServer& s) { s.setReply(kPath, raw(500, "oops")); },
                    500, []() -> QString { return tr("badResponse") + QStringLiteral(":[500]"); }},
        FailureCase{
            "server_code",
            [](FakeApiServer& s) { s.setReply(kPath, raw(200, R"({"code":40001,"msg":"bad"})")); },
            40001, [] { return QStringLiteral("bad"); }},
        FailureCase{"malformed_json",
                    [](FakeApiServer& s) { s.setReply(kPath, raw(200, R"({"code":0,"data":)")); },
                    500, [] { return QStringLiteral("Invalid response format:"); }},
        FailureCase{"list_body", [](FakeApiServer& s) { s.setReply(kPath, raw(200, "[]")); }, 500,
                    [] { return QStringLiteral("Invalid response format:[]"); }},
        FailureCase{"reset", [](FakeApiServer& s) { s.resetConnection(kPath); }, 500,
                    [] { return tr("networkError"); }},
        FailureCase{"stalled", [](FakeApiServer& s) { s.stall(kPath); }, 500,
                    [] { return tr("responseTimeout"); }},
        FailureCase{"truncated", [](FakeApiServer& s) { s.truncate(kPath); }, 500,
                    [] { return tr("networkError"); }}),
    [](const auto& info) { return std::string(info.param.label); });

// A peer that takes connections but never answers: the kernel completes the TCP
// handshake of a paused listener and queues what arrives, so no TLS handshake ever
// comes back.
class SilentPeer {
public:
    // No port is given, so the system picks a free one and tests can run side by side. The address
    // is known only once listening has begun.
    SilentPeer() {
        EXPECT_TRUE(_server.listen(QHostAddress::LocalHost));
        _server.pauseAccepting();
    }
    QString url() const {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(_server.serverPort()).arg(kPath);
    }

private:
    QTcpServer _server;
};

TEST(HttpSilence, APeerThatNeverCompletesTheHandshakeIsAConnectionTimeout) {
    SilentPeer peer;
    // The receive limit is far longer than the other two, so a request that wrongly counted the
    // handshake as waiting for a reply would give the wrong message.
    HttpClientUtils quick{HttpLimits{std::chrono::milliseconds(300),
                                     std::chrono::milliseconds(300),
                                     std::chrono::milliseconds(5000),
                                     {}}};
    // Must be in place before the request, since the records checked below are written while it
    // runs.
    LogCapture logs;
    const ApiResponse r = runTask(quick.request(peer.url(), QStringLiteral("GET")));
    EXPECT_EQ(r.code, 500);
    EXPECT_EQ(r.msg, tr("connectionTimeout"));
    EXPECT_TRUE(r.data.is_object() && r.data.empty());
    // Once by the failure's handler, once by the request with the URL it was given.
    const QStringList failures =
        logs.messages(QStringLiteral("t4"))
            .filter(QRegularExpression(QStringLiteral("^\\[HttpClient\\]:Error:")));
    ASSERT_EQ(failures.size(), 2) << logs.messages(QStringLiteral("t4")).join('|').toStdString();
    EXPECT_TRUE(failures[0].contains(QStringLiteral("\nDetails: ")));
    // The second record ends with the URL as the caller gave it, which ties the failure to its
    // request.
    EXPECT_TRUE(failures[1].endsWith(QStringLiteral("\nAPI: ") + peer.url() + QStringLiteral("\n")))
        << failures[1].toStdString();
}

// A body sent to a peer that takes nothing more: Qt reports the request sent after its first
// piece, and the rest makes no progress, so the send limit ends it, not the receive limit.
TEST(HttpSilence, ABodyThePeerStopsTakingIsASendTimeout) {
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost));
    peer.pauseAccepting();
    HttpClientUtils client;
    HttpExchange exchange;
    // These limits travel with the exchange, while the client itself is built with its defaults.
    // Only the send limit is short, so the 300 ms can come from nowhere else.
    exchange.limits = HttpLimits{std::chrono::milliseconds(5000),
                                 std::chrono::milliseconds(300),
                                 std::chrono::milliseconds(5000),
                                 {}};
    exchange.request = QNetworkRequest(
        QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(peer.serverPort()).arg(kPath)));
    exchange.request.setHeader(QNetworkRequest::ContentTypeHeader,
                               QStringLiteral("application/octet-stream"));
    exchange.method = "POST";
    // At 32 MiB the body is meant to be far more than the socket buffers on both sides hold, so
    // sending stalls partway although the peer reads nothing. A small body would fit into the
    // buffers and count as sent.
    exchange.body = QByteArray(32 * 1024 * 1024, 'x');
    auto sending = client.send(std::move(exchange));
    const HttpReply reply = runTask(std::move(sending));
    ASSERT_TRUE(reply.failure);
    EXPECT_EQ(reply.failure->kind, TransportFailure::SendTimeout)
        << reply.failure->text.toStdString();
    EXPECT_EQ(ErrorHandler::handleError(*reply.failure).msg, tr("requestTimeout"));
}

TEST(HttpCancel, ACancelledExchangeIsReportedAsCancelled) {
    SilentPeer peer;
    // None of the limits can run out during the test, so the failure can only come from the token.
    HttpClientUtils client{HttpLimits{
        std::chrono::seconds(30), std::chrono::seconds(30), std::chrono::seconds(30), {}}};
    CancelToken token;
    HttpExchange exchange;
    exchange.request = QNetworkRequest(QUrl(peer.url()));
    // The exchange keeps a plain pointer, so the token must outlive it; here both live until the
    // end of the test.
    exchange.cancel = &token;
    // Sent and waiting for the peer when `send` first suspends.
    auto sending = client.send(std::move(exchange));
    // Cancelled before the task is awaited. The outcome has to be kept until then and delivered as
    // a reply with a failure, not as an exception or an endless wait.
    token.cancel();
    const HttpReply reply = runTask(std::move(sending));
    ASSERT_TRUE(reply.failure);
    EXPECT_EQ(reply.failure->kind, TransportFailure::Cancelled);
    const ApiResponse r = ErrorHandler::handleError(*reply.failure);
    EXPECT_EQ(r.code, 500);
    EXPECT_EQ(r.msg, tr("cancelled"));
}

// As the client quits: every exchange still waiting, on any client, ends as cancelled and
// its flow has returned when `endAll` does.
TEST(HttpCancel, EndAllEndsEveryExchangeInFlight) {
    SilentPeer peer;
    HttpClientUtils first;
    HttpClientUtils second;
    // Builds a fresh exchange for each send, because an exchange is handed over to the client.
    const auto exchange = [&] {
        HttpExchange waiting;
        waiting.request = QNetworkRequest(QUrl(peer.url()));
        return waiting;
    };
    testing_support::TaskProbe<HttpReply> one(first.send(exchange()));
    testing_support::TaskProbe<HttpReply> two(second.send(exchange()));
    // The condition is never true, so this only lets the event loop run for 50 ms and gives both
    // exchanges time to get under way.
    testing_support::waitUntil([] { return false; }, 50);
    ASSERT_FALSE(one.done() || two.done());
    // No event loop runs between this call and the checks below, so both flows must have finished
    // by the time it returns. The call is static and reaches both clients without being given
    // either.
    HttpClientUtils::endAll();
    for (const auto* probe : {&one, &two}) {
        ASSERT_TRUE(probe->done());
        ASSERT_TRUE(probe->value().failure);
        EXPECT_EQ(probe->value().failure->kind, TransportFailure::Cancelled);
    }
}

// Every kind of transport failure gives its own translated message, code 500.
TEST(ErrorHandlerTest, EachKindHasItsMessage) {
    struct Row {
        TransportFailure kind;
        std::optional<int> status;
        QString msg;
    };
    // A bad response without a status is written with null in its place, as in ":[null]", while
    // 503 gives ":[503]".
    const std::vector<Row> rows = {
        {TransportFailure::ConnectionTimeout, {}, tr("connectionTimeout")},
        {TransportFailure::SendTimeout, {}, tr("requestTimeout")},
        {TransportFailure::ReceiveTimeout, {}, tr("responseTimeout")},
        {TransportFailure::BadCertificate, {}, tr("badCertificate")},
        {TransportFailure::BadResponse, 503, tr("badResponse") + QStringLiteral(":[503]")},
        {TransportFailure::BadResponse, {}, tr("badResponse") + QStringLiteral(":[null]")},
        {TransportFailure::Cancelled, {}, tr("cancelled")},
        {TransportFailure::ConnectionError, {}, tr("networkError")},
        {TransportFailure::Unknown, {}, tr("unknownError")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.msg.toStdString());
        // Each error carries the raw text "x", which must not show up in the message for the user.
        const ApiResponse r = ErrorHandler::handleError(
            TransportError{row.kind, QStringLiteral("x"), row.status, {}});
        EXPECT_EQ(r.code, 500);
        EXPECT_EQ(r.msg, row.msg);
        // If a translation were empty, both sides of the comparison above would be empty and still
        // match.
        EXPECT_FALSE(r.msg.isEmpty());
        EXPECT_TRUE(r.data.is_object() && r.data.empty());
    }
}

TEST_F(HttpClientTest, RefusesAServerWhoseCertificateNoAuthoritySigned) {
    FakeApiServer rogue;
    ASSERT_TRUE(rogue.listen(0, true));
    const ApiResponse r = runTask(client.request(rogue.baseUrl() + kPath, QStringLiteral("GET")));
    EXPECT_EQ(r.code, 500);
    EXPECT_EQ(r.msg, tr("badCertificate"));
    // The certificate is judged during the TLS handshake, before any HTTP data is sent, so the URL
    // and headers must not have reached this server.
    EXPECT_TRUE(rogue.requests().isEmpty());
}

TEST_F(HttpClientTest, NoConnectivitySendsNothingAndLogsNothing) {
    LogCapture logs;
    // The client asks this probe before it sends. A false answer ends the request with a fixed
    // text that is not translated, and the failure is not logged either.
    NetworkChecker::setProbe([] { return false; });
    const ApiResponse r = call(kPath);
    EXPECT_EQ(r.code, 500);
    EXPECT_EQ(r.msg, QStringLiteral("No Internet Connection"));
    EXPECT_TRUE(api.server().requests().isEmpty());
    EXPECT_TRUE(logs.messages(QStringLiteral("t4")).isEmpty());
}

TEST_F(HttpClientTest, LogsExchangesOnT4WithSecretsMasked) {
    LogCapture logs;
    // Here the secret is in the query, while the next call carries its secrets in the JSON body;
    // the two are masked in different parts of the record.
    call(QStringLiteral("/api/network/user_by_key?key=pcdn-secret-key"));
    call(QStringLiteral("/api/network/register"), QStringLiteral("POST"),
         {Json{{"account", "a@b.c"}, {"verify_code", "654321"}, {"new_password", "hunter2"}},
          {},
          true});
    const QStringList lines = logs.messages(QStringLiteral("t4"));
    // A completed exchange writes one record that holds both the request and the reply, unlike a
    // failed one, which writes two.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[HttpClient]:Method: GET\nAPI: ")));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("\nBody: No Data\nData: {\"code\":0")));
    // Masking goes by field: the account stays readable next to a hidden verification code and
    // password.
    EXPECT_TRUE(lines[1].contains(QStringLiteral("\"account\":\"a@b.c\"")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("\nData: ")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("pcdn-key-new-0001")) == false);
    for (const QString& line : lines) {
        for (const char* secret : {"pcdn-secret-key", "654321", "hunter2"})
            EXPECT_FALSE(line.contains(QLatin1String(secret))) << line.toStdString();
        EXPECT_TRUE(line.endsWith(QLatin1Char('\n')));
    }
}

TEST_F(HttpClientTest, FailuresAreLoggedTwiceWithSecretsMasked) {
    LogCapture logs;
    const QString path = QStringLiteral("/api/network/user_by_key");
    api.server().setReply(path, raw(404, R"({"token":"tok-secret","msg":"no such key"})"), 1);
    call(path + QStringLiteral("?key=pcdn-secret-key"));
    api.server().resetConnection(path);
    call(path + QStringLiteral("?key=pcdn-secret-key"));
    const QStringList lines = logs.messages(QStringLiteral("t4"));
    // Two failed requests with two records each: the 404 first, then the connection reset.
    ASSERT_EQ(lines.size(), 4);
    // Only the value of the token is replaced. The server's own explanation stays, as it is needed
    // to understand the failure.
    EXPECT_TRUE(lines[0].contains(
        QStringLiteral("\nDetails: {\"token\":\"******\",\"msg\":\"no such key\"}\n")));
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(QLatin1String("pcdn-secret-key"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("tok-secret"))) << line.toStdString();
    }
    // Failures are logged as warnings, whether the server answered with an error status or the
    // connection broke.
    for (const LogRecord& record : logs.records()) EXPECT_EQ(record.level, LogLevel::Warning);
}

TEST_F(HttpClientTest, SecretsInUrlsAndPlainTextRepliesStayMasked) {
    LogCapture logs;
    const QString path = QStringLiteral("/api/network/user_by_key");
    // The reply is no JSON, so its secrets cannot be found by field and must be recognised in
    // running text, once after a colon and once after an equals sign.
    api.server().setReply(
        path, {200, {{"Content-Type", "text/plain"}}, "token: plain-tok-1, key=plain-key-2"}, 1);
    // Encoded by the caller, and left to the client to encode.
    call(path + QStringLiteral("?key=SECRETA%20SECRETB"));
    call(path + QStringLiteral("?key=SECRETC SECRETD"));
    api.server().resetConnection(path);
    call(path + QStringLiteral("?key=SECRETE%20SECRETF"));
    const QStringList lines = logs.messages(QStringLiteral("t4"));
    // The two answered calls give one record each and the reset call gives two.
    ASSERT_EQ(lines.size(), 4);
    for (const QString& line : lines) {
        // Both halves of each key are searched for, so a mask that stops at the space, or at its
        // encoded form %20, is caught by the second half.
        for (const char* secret : {"SECRETA", "SECRETB", "SECRETC", "SECRETD", "SECRETE", "SECRETF",
                                   "plain-tok-1", "plain-key-2"})
            EXPECT_FALSE(line.contains(QLatin1String(secret)))
                << secret << " in " << line.toStdString();
    }
}

TEST_F(HttpClientTest, AReplyNestedTooDeeplyIsAParsingError) {
    struct Row {
        int depth;
        const char* msg;
    };
    // The boundary lies between 256 and 257 levels. At 256 the body still parses and is refused
    // only because it is an array and no envelope; from 257 on the parser gives up. 60000 levels
    // must end in the same orderly error.
    for (const Row& row :
         {Row{256, "Invalid response format:"}, Row{257, "Response parsing error:"},
          Row{60000, "Response parsing error:"}}) {
        const QByteArray body = QByteArray(row.depth, '[') + QByteArray(row.depth, ']');
        api.server().setReply(kPath, {200, {}, body}, 1);
        const ApiResponse r = call(kPath);
        EXPECT_EQ(r.code, 500) << row.depth;
        EXPECT_TRUE(r.msg.startsWith(QLatin1String(row.msg)))
            << row.depth << ": " << r.msg.left(80).toStdString();
    }
}

// The binding code travels under a plain name on a few paths; masking it needs the
// decoded body, so a body there that is no JSON is told by its size only.
TEST(HttpLog, AnUndecodableBodyOnAPathWithARuleIsLoggedAsItsSizeOnly) {
    const QByteArray body("{\"data\": {\"code\": \"483920\"");  // cut short
    const QString codePath = QStringLiteral("https://api.example.test/api/v1/user/code");
    // The size takes the place of the text, because the half-open JSON cannot be searched for the
    // code field and would otherwise show 483920.
    EXPECT_EQ(http_log::sanitizeText(body, codePath, masking::ExchangeSide::reply),
              QStringLiteral("(%1 bytes, not logged: not JSON)").arg(body.size()));
    // The rule is for the reply: a request there, and other paths, keep their text.
    EXPECT_TRUE(http_log::sanitizeText(body, codePath, masking::ExchangeSide::request)
                    .contains(QStringLiteral("483920")));
    EXPECT_TRUE(
        http_log::sanitizeText(body, QStringLiteral("https://api.example.test/api/v1/notice"))
            .contains(QStringLiteral("483920")));
    // The complete body can be decoded, so only the code is hidden. It is written out again from
    // the decoded form, which is why the spaces after the colons are gone.
    EXPECT_EQ(http_log::sanitizeText("{\"data\": {\"code\": \"483920\"}}", codePath),
              QStringLiteral("{\"data\":{\"code\":\"******\"}}"));
}

TEST(HttpReaders, DeepRepliesAreReadOnAWindowsSizedStack) {
    // A reader that calls itself once per level would need 60000 nested calls here and overflow
    // the stack. Both the parser and the log masking have to get through such a body, since both
    // handle replies from the server.
    const QByteArray deep = QByteArray(60000, '[') + QByteArray(60000, ']');
    EXPECT_EQ(testing_support::onSmallStack([&] { return ResponseParser::parse(deep).code; }), 500);
    EXPECT_FALSE(
        testing_support::onSmallStack([&] { return http_log::sanitizeText(deep); }).isEmpty());
}

TEST_F(HttpClientTest, RepliesAreCappedAndFailureTextsQuoteAnExcerpt) {
    // The API client's own limits: large replies take their time on a busy machine.
    HttpClientUtils patient;
    // One byte over the limit is enough to fail. The reply then counts as a transport failure of
    // unknown kind, not as a body in a bad format.
    api.server().setReply(kPath, {200, {}, QByteArray(kMaxReplyBody + 1, 'x')}, 1);
    const ApiResponse big = runTask(patient.request(url(kPath), QStringLiteral("GET")));
    EXPECT_EQ(big.code, 500);
    EXPECT_EQ(big.msg, tr("unknownError"));

    api.server().setReply(kPath, {200, {}, QByteArray(1 << 20, 'y')}, 1);
    const ApiResponse text = runTask(patient.request(url(kPath), QStringLiteral("GET")));
    EXPECT_TRUE(text.msg.startsWith(QStringLiteral("Invalid response format:yyy")))
        << text.msg.left(80).toStdString();
    // The reply has 1048576 characters, but the message quotes only its beginning and gives the
    // full size as a number, so it stays short enough to show or log.
    EXPECT_LT(text.msg.size(), 300);
    EXPECT_TRUE(text.msg.contains(QString::number(1 << 20)));
}

TEST_F(HttpClientTest, BandwidthRepliesStayOutOfTheLogButTheirFailuresDoNot) {
    LogCapture logs;
    const ApiResponse ok =
        call(QStringLiteral("/api/network/node_bandwidths?node_id=n&date=2026-12-15"));
    EXPECT_EQ(ok.code, 200);
    // A successful reply on this path leaves no record at all, unlike the other paths tested
    // above.
    EXPECT_TRUE(logs.messages(QStringLiteral("t4")).isEmpty());
    api.server().setReply(QStringLiteral("/api/network/node_bandwidths"),
                          raw(404, R"({"why":"gone"})"));
    call(QStringLiteral("/api/network/node_bandwidths?node_id=n&date=2026-12-15"));
    const QStringList lines = logs.messages(QStringLiteral("t4"));
    // The exception covers success only: a 404 on the same path gives the usual two records, one
    // with the details and one with the URL.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[HttpClient]:Error:")));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("\nDetails: {\"why\":\"gone\"}\n")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("\nAPI: ") + api.base()));
}

TEST_F(HttpClientTest, ConcurrentRequestsOnOneClientEachGetTheirOwnReply) {
    // The 150 ms stay below the fixture's 400 ms receive limit, so the slow request is late but
    // does not time out.
    api.server().delay(QStringLiteral("/api/v1/url/discord"), 150);
    auto slow = client.request(url(QStringLiteral("/api/v1/url/discord")), QStringLiteral("GET"));
    auto fast = client.request(url(QStringLiteral("/api/v1/url/gitbook")), QStringLiteral("GET"));
    // The request started last is awaited first. Both are under way by then, and the different
    // URLs in the replies show that neither got the other's data.
    const ApiResponse first = runTask(std::move(fast));
    const ApiResponse second = runTask(std::move(slow));
    EXPECT_EQ(first.data["url"], "https://docs.zelto.example/zh");
    EXPECT_EQ(second.data["url"], "https://discord.example/zelto");
}

TEST_F(HttpClientTest, TheStandInProgramServesTheApi) {
    QProcess program;
    // Port 0 lets the system choose a free port, so the address has to be read from the first line
    // the program prints.
    program.start(QStringLiteral(FAKE_API_PROGRAM),
                  {QStringLiteral("--port"), QStringLiteral("0")});
    ASSERT_TRUE(program.waitForStarted(5000));
    // Waits with the event loop running, and only for a full line, so the address cannot be cut
    // off in the middle.
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.canReadLine(); }, 5000));
    const QString banner = QString::fromUtf8(program.readLine());
    const QString base = QRegularExpression(QStringLiteral("https://127\\.0\\.0\\.1:\\d+"))
                             .match(banner)
                             .captured(0);
    // Without a match the captured text is empty, and the request below would go to a URL with no
    // host.
    ASSERT_FALSE(base.isEmpty()) << banner.toStdString();
    const ApiResponse r = runTask(
        client.request(base + QStringLiteral("/api/v1/url/discord"), QStringLiteral("GET")));
    EXPECT_EQ(r.code, 200);
    EXPECT_EQ(r.data["url"], "https://discord.example/zelto");
    program.kill();
    // Killing only asks the system to end the program; the wait lets it finish before the process
    // object is destroyed.
    program.waitForFinished(5000);
}

}  // namespace
