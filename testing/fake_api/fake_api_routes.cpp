/*
 * Serves canned answers from a fixed table that maps a request path to a handler. answerFor()
 * finds the path and runs its handler, which builds the body anew from constants, the query or the
 * JSON body, so nothing is remembered from one request to the next. Most handlers wrap their data
 * in a shared envelope, while the IP echo paths send bare JSON or text. Times in the income and
 * bandwidth series are counted from the current local day, so they stay recent whenever the
 * program runs.
 */
#include "fake_api_routes.h"

#include <QDateTime>
#include <QHash>

#include <functional>

namespace fake_api_routes {
namespace {

using Json = nlohmann::ordered_json;
using http_wire::Request;

Answer envelope(const Json& data) {
    const Json body{{"code", 0}, {"msg", "success"}, {"data", data}};
    return {200, "application/json", QByteArray::fromStdString(body.dump())};
}

// A failure still has HTTP status 200; the non-zero code marks it. It keeps the same three keys as
// a success, with data set to null, so one reader can take both.
Answer failure(int code, const char* msg) {
    const Json body{{"code", code}, {"msg", msg}, {"data", nullptr}};
    return {200, "application/json", QByteArray::fromStdString(body.dump())};
}

// Sends the body without the code, msg and data wrapper, for services that have a shape of their
// own.
Answer json(const Json& body) {
    return {200, "application/json", QByteArray::fromStdString(body.dump())};
}
Answer text(const QByteArray& body) { return {200, "text/plain; charset=utf-8", body}; }

std::string value(const Request& r, const char* name) {
    return r.queryValue(QString::fromLatin1(name)).toStdString();
}

// Malformed text does not throw here, and it ends up as an empty object, as does valid JSON of
// another kind such as an array. Handlers can therefore call value() with a default straight away,
// which would throw on anything but an object.
Json bodyJson(const Request& r) {
    const Json parsed =
        Json::parse(r.body.constData(), r.body.constData() + r.body.size(), nullptr, false);
    return parsed.is_object() ? parsed : Json::object();
}

// A day's start, `daysAgo` before today, in seconds since the epoch.
qint64 dayStart(int daysAgo) {
    // Counts back in calendar days and then takes local midnight. Subtracting 86400 seconds per
    // day instead would drift by an hour across a daylight-saving change.
    return QDateTime(QDate::currentDate().addDays(-daysAgo), QTime(0, 0)).toSecsSinceEpoch();
}

// Echoes whatever id was asked for, so no id is unknown here. The other fields are constants
// except two times: created_at is midnight 30 days ago and update_at is today's midnight.
Json nodeInfo(const std::string& nodeId) {
    return Json{{"node_id", nodeId},
                {"node_name", "zelto-node"},
                {"uuid", "2f1c9e2a-6b1e-4c55-9d7f-0c3a1e5b7d11"},
                {"status", 1},
                {"service_status", 1},
                {"created_at", dayStart(30)},
                {"online", 1},
                {"bandwidth_down_peak", 125.5},
                {"bandwidth_up_peak", 310.25},
                {"bandwidth_down_load", 12.5},
                {"bandwidth_up_load", 48.75},
                {"cpu_core", 4},
                {"cpu_usage", 23.5},
                {"memory", 8192},
                {"memory_usage", 41.2},
                {"storage_space", 512000},
                {"storage_space_usage", 17.8},
                {"income", 152.34},
                {"today_income", 3.21},
                {"update_at", dayStart(0)},
                {"system_ver", "Windows 11"},
                {"app_ver", "1.0.6"},
                {"new_app_ver", "1.0.7"},
                {"ip", kEchoIp},
                {"location", "Shenzhen"},
                {"address", "zelto1qv9d5n7c3f0example"},
                {"address_eth", "0x8b1f5e0c2d7a9e3f4b6c8d0e1f2a3b4c5d6e7f80"},
                {"ipv4", kEchoIp},
                {"ipv6", ""},
                {"nat_tcp", "NAT1"},
                {"nat_udp", "NAT2"},
                {"cpu_model", "Intel(R) Core(TM) i5-10400"},
                {"cpu_frequency", 2900},
                {"gpu_model", "UHD 630"},
                {"ram_model", "DDR4"},
                {"storage_model", "NVMe SSD"},
                {"online_rate", 99.5},
                {"income_u", 15.2},
                {"today_income_lock", 0.5}};
}

// The validity window runs to the end of 2099, so a reader that checks the dates keeps accepting
// the notice.
Json notice() {
    return Json{{"id", 12},
                {"name", "Maintenance window"},
                {"ads_type", 1},
                {"redirect_url", "https://zelto.example/news/12"},
                {"platform", 1},
                {"lang", "en"},
                {"desc", "The network is upgraded on Saturday, 02:00 to 04:00 UTC."},
                {"is_text", true},
                {"weight", 10},
                {"state", 1},
                {"hits", 345},
                {"invalid_from", "2026-01-01 00:00:00"},
                {"invalid_to", "2099-12-31 23:59:59"},
                {"created_at", "2026-01-01T08:00:00Z"},
                {"updated_at", "2026-01-02T08:00:00Z"}};
}

using Route = std::function<Answer(const Request&)>;

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. The handlers capture nothing and depend on the request alone. Each path should
// appear once, since a later entry would replace an earlier one.
const QHash<QString, Route>& routes() {
    static const QHash<QString, Route> table{
        {"/api/network/user_by_key",
         [](const Request&) {
             return envelope({{"address", "zelto1qv9d5n7c3f0example"},
                              {"account", "user@example.com"},
                              {"address_eth", "0x8b1f5e0c2d7a9e3f4b6c8d0e1f2a3b4c5d6e7f80"}});
         }},
        {"/api/network/check_activity",
         [](const Request& r) {
             // Returns the caller's own ip parameter, not the fixed echo address.
             return envelope({{"open", true}, {"client_ip", value(r, "ip")}});
         }},
        {"/api/network/email_verify_code", [](const Request&) { return envelope(Json::object()); }},
        {"/api/network/account_exists",
         [](const Request& r) {
             // Exactly one account exists, compared case by case, so a client can reach both
             // outcomes by its choice of account.
             return envelope({{"exists", value(r, "account") == "user@example.com"}});
         }},
        {"/api/network/register",
         [](const Request& r) {
             // The code 000000 is the way to provoke a failure. Any other code succeeds, even a
             // missing one, because the default is an empty string.
             return bodyJson(r).value("verify_code", "") == "000000"
                        ? failure(40001, "invalid verification code")
                        : envelope({{"key", "pcdn-key-new-0001"}});
         }},
        {"/api/network/account_login",
         [](const Request& r) {
             // Follows the same rule as registration but answers with a different key, so the two
             // results can be told apart.
             return bodyJson(r).value("verify_code", "") == "000000"
                        ? failure(40001, "invalid verification code")
                        : envelope({{"key", "pcdn-key-user-0001"}});
         }},
        {"/api/network/upload_log",
         [](const Request&) {
             return envelope({{"url", "https://zelto.example/logs/upload-0001.zip"}});
         }},
        {"/api/network/node_info",
         [](const Request& r) { return envelope(nodeInfo(value(r, "node_id"))); }},
        {"/api/network/node_incomes",
         [](const Request& r) {
             Json list = Json::array();
             // Gives 14 entries, oldest first, since day counts backwards from today. Income falls
             // towards today: 10.5 + 13 = 23.5 for the first entry and 10.5 for the last. Dividing
             // by 10.0 keeps the fraction, so day 13 gives 1.05 + 1.3 = 2.35; an integer division
             // would add only 1.
             for (int day = 13; day >= 0; --day)
                 list.push_back({{"income", 10.5 + day},
                                 {"income_u", 1.05 + day / 10.0},
                                 {"created_at", dayStart(day)},
                                 {"nodes", 1},
                                 {"average_income", 10.5 + day}});
             return envelope({{"node_id", value(r, "node_id")}, {"list", list}});
         }},
        {"/api/network/node_bandwidths",
         [](const Request& r) {
             Json list = Json::array();
             // Gives 24 points an hour apart from today's midnight, so later ones may lie in the
             // future. The down load runs from 10 to 33 as integers and the up load from 40.5 to
             // 63.5 as fractions, so a reader must accept both number kinds.
             for (int hour = 0; hour < 24; ++hour)
                 list.push_back({{"created_at", dayStart(0) + hour * 3600},
                                 {"bandwidth_down_load", 10 + hour},
                                 {"bandwidth_up_load", 40.5 + hour}});
             return envelope({{"node_id", value(r, "node_id")}, {"list", list}});
         }},
        {"/api/nodeinfo",
         [](const Request&) {
             // The doubled braces matter: a list whose items are all pairs starting with a string
             // becomes a JSON object, here one nested under node.
             return envelope({{"node", {{"ServiceState", 1}, {"State", 1}}}});
         }},
        {"/api/v2/device",
         [](const Request& r) {
             // The storage node's revenue: the 30 days before today as "MM-dd" labels.
             Json month = Json::array();
             // Runs from the oldest day to yesterday; today's income is given separately below.
             // The value repeats every seven days between 2.5 and 4.0: 30 days before gives 2.5 +
             // 2 * 0.25 = 3.0, and 7 days before gives 2.5.
             for (int before = 30; before >= 1; --before) {
                 month.push_back({{"k", QDate::currentDate()
                                            .addDays(-before)
                                            .toString(QStringLiteral("MM-dd"))
                                            .toStdString()},
                                  {"v", 2.5 + (before % 7) * 0.25}});
             }
             // The node id is read from the JSON body here, not from the query as in the node_info
             // handler. It is an empty string when the body lacks it.
             return envelope({{"node_id", bodyJson(r).value("node_id", "")},
                              {"income", {{"today", 3.21}, {"total", 152.34}}},
                              {"month_incomes", month},
                              {"since", dayStart(0)},
                              {"account",
                               {{"user_id", "user@example.com"},
                                {"wallet_address", "zelto1qv9d5n7c3f0example"},
                                {"code", "T3-7F3A9C"}}},
                              {"epoch", {{"token", "ZLT3"}}},
                              {"info", {{"income_incr", 36}}}});
         }},
        {"/api/v2/device/binding", [](const Request&) { return envelope(Json::object()); }},
        {"/api/v2/device/query_code",
         [](const Request&) {
             return envelope(
                 {{"user_id", "user@example.com"}, {"wallet_address", "zelto1qv9d5n7c3f0example"}});
         }},
        {"/api/v2/app_version",
         [](const Request&) {
             // The version offered equals the app_ver that nodeInfo() reports, and the update is
             // not forced.
             return envelope({{"cid", "bafy-zelto-1.0.6"},
                              {"description", "Stability fixes."},
                              {"min_version", "1.0.0"},
                              {"size", 52428800},
                              {"url", "https://zelto.example/download/ZeltoSetup-1.0.6.exe"},
                              {"version", "1.0.6"},
                              {"download_url", ""},
                              {"file_name", "ZeltoSetup-1.0.6.exe"},
                              {"file_path", ""},
                              {"is_force_update", false},
                              {"devices", Json::array()}});
         }},
        {"/api/v2/location",
         [](const Request& r) {
             // Only the exact value cn selects the Chinese names; any other or absent language
             // gets English. The ip is echoed and not looked up, so the place is the same for
             // every address. Latitude and longitude are strings, not numbers.
             const bool cn = value(r, "lang") == "cn";
             return envelope({{"ip", value(r, "ip")},
                              {"continent", cn ? "亚洲" : "Asia"},
                              {"province", cn ? "广东" : "Guangdong"},
                              {"city", cn ? "深圳" : "Shenzhen"},
                              {"country", cn ? "中国" : "China"},
                              {"latitude", "22.54"},
                              {"longitude", "114.06"},
                              {"area_code", "440300"},
                              {"isp", "China Telecom"},
                              {"country_code", "CN"}});
         }},
        {"/api/v1/user/ads/notices",
         [](const Request&) {
             // Json::array states that this is a list of one; bare braces around a single JSON
             // value can be taken for the value itself.
             return envelope({{"list", Json::array({notice()})}});
         }},
        {"/api/v1/url/gitbook",
         [](const Request&) {
             return envelope({{"url", "https://docs.zelto.example/zh"}});
         }},
        {"/api/v1/url/discord",
         [](const Request&) {
             return envelope({{"url", "https://discord.example/zelto"}});
         }},
        {"/api/v1/storage/register_with_test4",
         [](const Request&) {
             return envelope({{"code", "T3-7F2K9Q"}});
         }},
        {"/api/v1/user/code",
         [](const Request&) {
             // Gives the same code as the registration path above, so a client that registers and
             // then asks for its code sees one identity.
             return envelope({{"code", "T3-7F2K9Q"}});
         }},
        // The six IP echo services, each in its own style.
        {"/ipJson.jsp",
         [](const Request&) {
             // All six services report the same address, which nodeInfo() also uses, so a client
             // gets one result whichever service it asks.
             return json({{"ip", kEchoIp}, {"pro", "广东省"}, {"city", "深圳市"}});
         }},
        {"/r", [](const Request&) { return text(QByteArray("client ") + kEchoIp + " ok"); }},
        {"/api/ip/myip",
         [](const Request&) {
             // The address sits one level down, under data, and success is the string ok in ret
             // instead of a zero code.
             return json({{"ret", "ok"}, {"data", {{"ip", kEchoIp}}}});
         }},
        {"/api/visitor.info",
         [](const Request&) {
             // The key is upper-case IP here, and JSON keys are case-sensitive, so a lookup of ip
             // finds nothing.
             return json({{"IP", kEchoIp}, {"region", "CN"}});
         }},
        {"/checktime",
         [](const Request&) {
             // This is a script assignment, not plain JSON, hence the text type. A reader has to
             // drop the name before the brace and the closing semicolon before parsing it.
             return text(QByteArray("QZOutputJson={\"s\":\"o\",\"t\":1765800000,\"ip\":\"") +
                         kEchoIp + "\"};");
         }},
        {"/model-poc2/h",
         [](const Request&) {
             return json({{"host", kEchoIp}});
         }},
    };
    return table;
}

}  // namespace

// The path alone decides, and it must match exactly: a trailing slash or different case finds no
// route, and the HTTP method is not looked at. An unknown path gives nothing instead of an error
// answer, which leaves the reply to the caller.
std::optional<Answer> answerFor(const Request& request) {
    const auto it = routes().constFind(request.path);
    if (it == routes().cend()) return std::nullopt;
    return (*it)(request);
}

}  // namespace fake_api_routes
