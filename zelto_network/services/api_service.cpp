/*
 * Builds the address, body and headers of each API call and sends them through one shared HTTP
 * client. Calls that hand on the raw reply go through `send`; those that answer a model go through
 * `getModel`, which reads it from the reply's data. Both end before sending when the base address
 * is missing. The activity check with its retries, the location lookup with its paired requests,
 * the uploads and `gitbook` use the client directly, as they need steps of their own.
 */
#include "services/api_service.h"

#include "common/clock.h"
#include "controllers/locale_controller.h"
#include "network/api_endpoints.h"
#include "network/http_client_utils.h"
#include "network/network_helper.h"
#include "utils/console.h"
#include "utils/registry.h"
#include "utils/string_extension.h"

#include <QCoreApplication>
#include <QFile>

#include <utility>

namespace {

using Json = ApiService::Json;

// Asks the registry at each call, so no language is held here that could go stale.
QString uiLang() {
    return LocaleController::apiLanguage(Registry::instance().find<LocaleController>());
}

// The reply as sent; the configuration's failure when the base is missing, before
// anything is sent.
QCoro::Task<Result<ApiResponse>> send(const Result<QString>& base, const QString& pathAndQuery,
                                      const QString& method, HttpRequestOptions options = {}) {
    // `base` and `pathAndQuery` are references, mostly to temporaries of the caller. They stay
    // alive because the callers await this task in the same expression that makes it; a task
    // stored and awaited later would read dangling references.
    if (!base) co_return base.error();
    co_return co_await ApiService::client().request(*base + pathAndQuery, method,
                                                    std::move(options));
}

// Model or nothing: code 200 gives the model read from the data map.
template <class T>
Result<std::optional<T>> modelOf(const ApiResponse& response) {
    // Not a failure: the Result holds an empty optional. Callers therefore test twice, first the
    // Result for a failure, then the optional for a model.
    if (!response.ok()) return std::optional<T>();
    Result<T> model = T::fromJson(response.data);
    if (!model) return model.error();
    return std::optional<T>(std::move(*model));
}

// Takes its base and path by value, unlike `send`, so they live in the coroutine's own frame for
// as long as it runs. The reply's code does not reach the caller; a call whose codes matter
// belongs with `send`.
template <class T>
QCoro::Task<Result<std::optional<T>>> getModel(Result<QString> base, QString pathAndQuery,
                                               HttpRequestOptions options = {}) {
    if (!base) co_return base.error();
    const ApiResponse response = co_await ApiService::client().request(
        *base + pathAndQuery, QStringLiteral("GET"), std::move(options));
    co_return modelOf<T>(response);
}

// Shared by registration and login. toStdString() gives UTF-8, the encoding the JSON library
// expects in its strings.
Json accountBody(const QString& account, const QString& code) {
    return Json{{"account", account.toStdString()}, {"verify_code", code.toStdString()}};
}

// The flag goes out as the number 1 or 0, not as a JSON true or false.
Json verifyCodeBody(const QString& email, bool accountExists) {
    return Json{{"email", email.toStdString()}, {"type", accountExists ? 1 : 0}};
}

Json bindingBody(const QString& hash, const QString& nodeId, const QString& signature,
                 const QString& areaId) {
    return Json{{"hash", hash.toStdString()},
                {"node_id", nodeId.toStdString()},
                {"signature", signature.toStdString()},
                {"area_id", areaId.toStdString()}};
}

Json usernameBody(const QString& username) { return Json{{"username", username.toStdString()}}; }

// The body may be a JSON value, as for the account calls, or finished text, as for `nodeRevenue`.
// `isLangCode` keeps its default here; a call that must set it uses `withHeaders`.
HttpRequestOptions withBody(HttpRequestOptions::Body body,
                            QList<QPair<QString, QString>> headers = {}) {
    HttpRequestOptions options;
    options.data = std::move(body);
    options.headers = std::move(headers);
    return options;
}

HttpRequestOptions withHeaders(QList<QPair<QString, QString>> headers, bool isLangCode) {
    HttpRequestOptions options;
    options.headers = std::move(headers);
    options.isLangCode = isLangCode;
    return options;
}

// The value is a parameter because the callers differ: `notice` sends the UI's language, `report`
// the one it was given.
QList<QPair<QString, QString>> langHeader(const QString& value) {
    return {{QStringLiteral("Lang"), value}};
}

}  // namespace

HttpClientUtils& ApiService::client() {
    // Ended with the application object: its network thread must not run on into the
    // process's own end, where a connection still set up reads what is already gone.
    static HttpClientUtils* shared = nullptr;
    // Made at the first call. The test and the creation take no lock, so the first use has to come
    // from a single thread.
    if (!shared) {
        shared = new HttpClientUtils;
        // Qt runs this routine when the application object is destroyed. It takes a plain function
        // pointer, so the lambda captures nothing and reaches the static directly. The pointer is
        // cleared before the delete, so a later call would make a new client instead of using the
        // dead one.
        qAddPostRoutine([] { delete std::exchange(shared, nullptr); });
    }
    return *shared;
}

QCoro::Task<Result<std::optional<UserData>>> ApiService::getUserInfo(QString key) {
    co_return co_await getModel<UserData>(
        ApiEndpoints::webServerURLV4(),
        QStringLiteral("/api/network/user_by_key?key=") + percentEncoded(key));
}

QCoro::Task<Result<std::optional<CheckInfo>>> ApiService::checkActivity(int maxRetries) {
    // With `maxRetries` 0 or less the loop does not run and the answer is nothing, with no request
    // sent.
    for (int attempt = 1; attempt <= maxRetries; ++attempt) {
        const bool last = attempt == maxRetries;
        // The address and the base are fetched anew in each attempt, so a retry picks up a changed
        // network or configuration.
        const QString ip = co_await NetworkHelper::getUserIP(true);
        const Result<QString> base = ApiEndpoints::webServerURLV4();
        // A missing base counts as a failed attempt like any other: it is retried, and its error
        // is passed on if this was the last try.
        if (!base) {
            printToConsole(QStringLiteral("checkActivity attempt %1 failed: ").arg(attempt) +
                           base.error().message);
            if (last) co_return base.error();
        } else {
            const QString url =
                *base + QStringLiteral("/api/network/check_activity?ip=") + percentEncoded(ip);
            printToConsole(QStringLiteral("checkActivity attempt %1: ").arg(attempt) + url);
            const ApiResponse response = co_await client().request(url, QStringLiteral("GET"));
            printToConsole(QStringLiteral("check_activity attempt %1: ").arg(attempt) +
                           response.toString());
            // A readable model ends the loop at once. Unreadable data is retried and becomes the
            // failure on the last attempt. A code other than 200 is retried too, but on the last
            // attempt falls through to the empty answer below.
            if (response.ok()) {
                Result<CheckInfo> info = CheckInfo::fromJson(response.data);
                if (info) co_return std::optional<CheckInfo>(*info);
                printToConsole(QStringLiteral("checkActivity attempt %1 failed: ").arg(attempt) +
                               info.error().message);
                if (last) co_return info.error();
            }
        }
        // With three attempts the waits are 2 s after the first and 4 s after the second. None
        // follows the last, as the caller would wait for nothing.
        if (!last) {
            printToConsole(QStringLiteral("Retrying in %1 seconds...").arg(2 * attempt));
            co_await sleepFor(std::chrono::seconds(2 * attempt));
        }
    }
    // The last attempt alone decides: an error met in an earlier one has been printed but is not
    // returned.
    co_return std::optional<CheckInfo>();
}

QCoro::Task<Result<ApiResponse>> ApiService::emailVerifyCode(QString email, bool accountExists) {
    co_return co_await send(ApiEndpoints::webServerURLV4(),
                            QStringLiteral("/api/network/email_verify_code"),
                            QStringLiteral("POST"), withBody(verifyCodeBody(email, accountExists)));
}

QCoro::Task<Result<ApiResponse>> ApiService::accountExists(QString account) {
    co_return co_await send(
        ApiEndpoints::webServerURLV4(),
        QStringLiteral("/api/network/account_exists?account=") + percentEncoded(account),
        QStringLiteral("GET"));
}

// The trailing underscore is needed because `register` is a reserved word in C++.
QCoro::Task<Result<ApiResponse>> ApiService::register_(QString account, QString code) {
    co_return co_await send(ApiEndpoints::webServerURLV4(), QStringLiteral("/api/network/register"),
                            QStringLiteral("POST"), withBody(accountBody(account, code)));
}

// Sends the same body as `register_`; the path alone tells the server which of the two is meant.
QCoro::Task<Result<ApiResponse>> ApiService::accountLogin(QString account, QString code) {
    co_return co_await send(ApiEndpoints::webServerURLV4(),
                            QStringLiteral("/api/network/account_login"), QStringLiteral("POST"),
                            withBody(accountBody(account, code)));
}

QCoro::Task<Result<ApiResponse>> ApiService::uploadLogFile(QString file) {
    const Result<QString> base = ApiEndpoints::webServerURLV4();
    // Without a base, a file that isLogBundle does not recognise stays where it is, so a caller
    // may pass a file it wants to keep.
    if (!base) {
        // The bundle goes whatever the outcome, as after a send: a bundle that can never
        // be sent must not stay in the logs folder.
        if (HttpClientUtils::isLogBundle(file)) QFile::remove(file);
        co_return base.error();
    }
    // The language comes before the address here, while uploadImage takes the address second. Both
    // are strings, so swapping them would compile.
    co_return co_await client().uploadFile(file, uiLang(),
                                           *base + QStringLiteral("/api/network/upload_log"));
}

Result<QString> ApiService::fetchNodeDetails(const QString& nodeId) {
    const Result<QString> base = ApiEndpoints::webServerURLV4();
    if (!base) return base;
    // The outer QString(...) matters when Qt's string builder is enabled: `+` then gives an
    // intermediate type, which would need a further conversion on its way into the Result.
    return QString(*base + QStringLiteral("/nodeDetails?node_id=") + percentEncoded(nodeId));
}

QCoro::Task<Result<std::optional<NodeInfo>>> ApiService::fetchNodeInfo(QString nodeId) {
    co_return co_await getModel<NodeInfo>(
        ApiEndpoints::nodeInfoURLV4(),
        QStringLiteral("/api/network/node_info?node_id=") + percentEncoded(nodeId));
}

QCoro::Task<Result<std::optional<NodeIncomeData>>> ApiService::fetchNodeIncomes(QString nodeId) {
    // The query fixes `day` at 14, while AgentController sums the last 7 entries of the list and
    // takes the chart's maximum from the whole of it. A change here therefore moves the chart's
    // upper bound.
    co_return co_await getModel<NodeIncomeData>(
        ApiEndpoints::nodeInfoURLV4(), QStringLiteral("/api/network/node_incomes?node_id=") +
                                           percentEncoded(nodeId) + QStringLiteral("&day=14"));
}

// `date` is sent as given; AgentController passes it as yyyy-MM-dd, and picks the current slot
// from the returned list by position, so the order of the records matters.
QCoro::Task<Result<std::optional<BandwidthData>>> ApiService::nodeBandwidths(QString nodeId,
                                                                             QString date) {
    co_return co_await getModel<BandwidthData>(
        ApiEndpoints::nodeInfoURLV4(), QStringLiteral("/api/network/node_bandwidths?node_id=") +
                                           percentEncoded(nodeId) + QStringLiteral("&date=") +
                                           percentEncoded(date));
}

// Asks the agent server, where `fetchNodeInfo` asks the node info server. AgentController takes
// the online state from this reply first and falls back on the other.
QCoro::Task<Result<std::optional<NodeData>>> ApiService::fetchNodeInfo2(QString nodeId) {
    co_return co_await getModel<NodeData>(
        ApiEndpoints::agentServerV4(),
        QStringLiteral("/api/nodeinfo?node_id=") + percentEncoded(nodeId));
}

// `body` is JSON text already and goes out as text; put into a Json value it would become one
// quoted string.
QCoro::Task<Result<ApiResponse>> ApiService::nodeRevenue(QString body) {
    co_return co_await send(ApiEndpoints::webServerURLV3(), QStringLiteral("/api/v2/device"),
                            QStringLiteral("POST"), withBody(body));
}

// The map is turned into text before it is sent, as in `report`, while the account calls pass the
// Json value itself.
QCoro::Task<Result<ApiResponse>> ApiService::binding(QString hash, QString nodeId,
                                                     QString signature, QString areaId) {
    co_return co_await send(ApiEndpoints::webServerURLV3(),
                            QStringLiteral("/api/v2/device/binding"), QStringLiteral("POST"),
                            withBody(jsonText(bindingBody(hash, nodeId, signature, areaId))));
}

QCoro::Task<Result<ApiResponse>> ApiService::queryT3Code(QString code) {
    co_return co_await send(
        ApiEndpoints::webServerURLV3(),
        QStringLiteral("/api/v2/device/query_code?code=") + percentEncoded(code),
        QStringLiteral("GET"));
}

QCoro::Task<Result<std::optional<AppUpdateData>>> ApiService::checkVersion() {
    // The platform is fixed in the query. The call adds no headers of its own and turns
    // `isLangCode` off, the opposite of `notice`.
    co_return co_await getModel<AppUpdateData>(
        ApiEndpoints::webServerURLV3(), QStringLiteral("/api/v2/app_version?platform=windows"),
        withHeaders({}, false));
}

QCoro::Task<std::optional<ApiService::Location>> ApiService::getLocation() {
    const QString ip = co_await NetworkHelper::getUserIP();
    printToConsole(QStringLiteral("userIp:") + ip);
    // Holds what both requests share; each adds its own `lang`. locationBase() gives plain text,
    // not a Result, so there is no failure to test.
    const QString url =
        ApiEndpoints::locationBase() + QStringLiteral("/api/v2/location?ip=") + percentEncoded(ip);
    // Both tasks are made before either is awaited, so the two requests overlap and the wait is
    // about that of the slower one.
    QCoro::Task<ApiResponse> cnTask =
        client().request(url + QStringLiteral("&lang=cn"), QStringLiteral("GET"));
    QCoro::Task<ApiResponse> enTask =
        client().request(url + QStringLiteral("&lang=en"), QStringLiteral("GET"));
    const ApiResponse cnReply = co_await std::move(cnTask);
    const ApiResponse enReply = co_await std::move(enTask);
    // The reply codes are not consulted: whether the data reads as an IpInfo decides. Both
    // languages are needed, so one bad reply makes the whole answer nothing.
    const Result<IpInfo> cn = IpInfo::fromJson(cnReply.data);
    const Result<IpInfo> en = IpInfo::fromJson(enReply.data);
    if (!cn || !en) {
        // Picks the reply that failed: if `cn` was read, the fault lies with `en`. When both
        // failed, the message is that of `cn`.
        printToConsole(QStringLiteral("Error getting location: ") + (cn ? en : cn).error().message);
        co_return std::nullopt;
    }
    co_return Location{*cn, *en};
}

QCoro::Task<Result<std::optional<NoticeBean>>> ApiService::notice() {
    co_return co_await getModel<NoticeBean>(ApiEndpoints::webServerURLV3(),
                                            QStringLiteral("/api/v1/user/ads/notices?platform=1"),
                                            withHeaders(langHeader(uiLang()), true));
}

QCoro::Task<Result<std::optional<FeedbackData>>> ApiService::bugsList(QString code) {
    // Asks for one page of up to 10000 entries in place of paging; entries beyond that are not
    // fetched.
    co_return co_await getModel<FeedbackData>(
        ApiEndpoints::webServerURLV3(),
        QStringLiteral("/api/v1/user/bugs/list?page=1&size=10000&code=") + percentEncoded(code));
}

// The language is the caller's choice and is not replaced by the UI's language.
QCoro::Task<Result<ApiResponse>> ApiService::report(Json map, QString lang) {
    co_return co_await send(ApiEndpoints::webServerURLV3(),
                            QStringLiteral("/api/v1/user/bugs/report"), QStringLiteral("POST"),
                            withBody(jsonText(map), langHeader(lang)));
}

QCoro::Task<std::optional<Json>> ApiService::uploadImage(QString file,
                                                         std::function<void(double)> onProgress) {
    const Result<QString> base = ApiEndpoints::webServerURLV3();
    // The return type has no room for a reason, so a missing base looks to the caller like any
    // other failed upload.
    if (!base) co_return std::nullopt;
    co_return co_await client().uploadImage(file, *base + QStringLiteral("/api/v1/user/upload"),
                                            std::move(onProgress));
}

QCoro::Task<std::optional<QString>> ApiService::gitbook() {
    // Prints the reason and gives the empty optional, so each check below can end the call in one
    // statement.
    const auto failed = [](const QString& why) {
        // Failures are values: the line names where it was met in place of a trace.
        printToConsole(QStringLiteral("gitbook request error: ") + why +
                       QStringLiteral("\nApiService::gitbook"));
        return std::optional<QString>();
    };
    const Result<QString> base = ApiEndpoints::webServerURLV3();
    if (!base) co_return failed(base.error().message);
    const ApiResponse response = co_await client().request(
        *base + QStringLiteral("/api/v1/url/gitbook"), QStringLiteral("GET"));
    // A code other than 200 ends the call without a console line; the lines are for a missing base
    // and for data of the wrong shape.
    if (!response.ok()) co_return std::nullopt;
    if (!response.data.is_object()) co_return failed(QStringLiteral("the reply's data is no map"));
    const auto url = response.data.find("url");
    // The end test must come first, as an end iterator may not be dereferenced. A missing or null
    // url quietly means there is none; a url of another type is reported, and get<std::string>()
    // would throw on it.
    if (url == response.data.end() || url->is_null()) co_return std::nullopt;
    if (!url->is_string()) co_return failed(QStringLiteral("the reply's url is no text"));
    co_return QString::fromStdString(url->get<std::string>());
}

// Goes through the model reader, so unreadable data comes back as a failure to the caller, where
// `gitbook` prints it and answers nothing.
QCoro::Task<Result<std::optional<urlConfig>>> ApiService::discord() {
    co_return co_await getModel<urlConfig>(ApiEndpoints::webServerURLV3(),
                                           QStringLiteral("/api/v1/url/discord"));
}

// This call and `queryT3Key` go to the storage base, which is configured apart from the web server
// base the other storage-side calls use.
QCoro::Task<Result<ApiResponse>> ApiService::registerT3(QString username) {
    co_return co_await send(ApiEndpoints::storageURL(),
                            QStringLiteral("/api/v1/storage/register_with_test4"),
                            QStringLiteral("POST"), withBody(usernameBody(username)));
}

// Looks up by user name at the storage base; `queryT3Code` sends a code to the web server base
// instead.
QCoro::Task<Result<ApiResponse>> ApiService::queryT3Key(QString username) {
    co_return co_await send(
        ApiEndpoints::storageURL(),
        QStringLiteral("/api/v1/user/code?username=") + percentEncoded(username),
        QStringLiteral("GET"));
}
