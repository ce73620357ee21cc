/*
 * Finds the user's IP address by asking echo services in turn, and remembers it in memory and in
 * the preferences. getUserIP reads those two stores before it goes to the network, and extractIP
 * turns each service's differently shaped reply into an address or an empty string. An empty
 * result sends the loop on to the next service.
 */
#include "network/network_helper.h"

#include "network/api_endpoints.h"
#include "network/cancel_token.h"
#include "network/clock_deadline.h"
#include "utils/bounded_json.h"
#include "utils/preference_keys.h"
#include "utils/preferences_helper.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace {

QString& remembered() {
    static QString ip;
    return ip;
}

QString localIpKey() { return QString::fromLatin1(Prefs::localIp.key); }

// Only a real address is taken: an echo service's error page or its own host name is not.
bool isAddress(const QString& text) {
    QHostAddress address;
    return !text.isEmpty() && address.setAddress(text);
}

QString firstAddressIn(const QByteArray& body) {
    static const QRegularExpression pattern(QStringLiteral(R"((\d{1,3}\.){3}\d{1,3})"));
    const QString match = pattern.match(QString::fromUtf8(body)).captured(0);
    return isAddress(match) ? match : QString();
}

}  // namespace

// The order is part of the contract: entry i is appended to entry i of
// ApiEndpoints::ipEchoBases().
const QStringList& NetworkHelper::servicePaths() {
    static const QStringList paths{
        QStringLiteral("/ipJson.jsp?ip=&json=true"), QStringLiteral("/r?format=1"),
        QStringLiteral("/api/ip/myip?json"),         QStringLiteral("/api/visitor.info?skey=1"),
        QStringLiteral("/checktime?otype=ojson"),    QStringLiteral("/model-poc2/h"),
    };
    return paths;
}

QCoro::Task<QString> NetworkHelper::getUserIP(bool forceRefresh) {
    if (!forceRefresh && !remembered().isEmpty()) co_return remembered();
    const QString stored = PreferencesHelper::getString(localIpKey()).value_or(QString());
    if (!stored.isEmpty()) {
        remembered() = stored;
        co_return stored;
    }
    const QString found = co_await fetchIPFromNetwork();
    // "Unknown" is not cached, so the next call tries the services again.
    if (found != QLatin1String("Unknown")) cacheIP(found);
    co_return found;
}

QCoro::Task<> NetworkHelper::clearCachedIP() {
    // Both stores must be cleared; a value left in the preferences would be returned by the next
    // getUserIP.
    remembered().clear();
    PreferencesHelper::remove(localIpKey());
    co_return;
}

std::unique_ptr<HttpClientUtils> NetworkHelper::getHttpClient() {
    return std::make_unique<HttpClientUtils>(
        HttpLimits{kServiceLimit, kServiceLimit, kServiceLimit, {}});
}

QCoro::Task<QString> NetworkHelper::fetchIPFromNetwork() {
    const std::unique_ptr<HttpClientUtils> client = getHttpClient();
    const QStringList bases = ApiEndpoints::ipEchoBases();
    // Bounded by the shorter list: four bases with six paths give four tries.
    for (qsizetype i = 0; i < bases.size() && i < servicePaths().size(); ++i) {
        // A new token each round, so a cancelled try does not end the next one. It is declared
        // before the deadline, which holds its address and is therefore destroyed first.
        CancelToken token;
        const ClockDeadline deadline(kServiceLimit, &token);
        HttpExchange exchange;
        exchange.request = QNetworkRequest(QUrl(bases[i] + servicePaths()[i]));
        exchange.limits = HttpLimits{kServiceLimit, kServiceLimit, kServiceLimit, {}};
        exchange.cancel = &token;
        const HttpReply reply = co_await client->send(std::move(exchange));
        // A failed try, one the five seconds ended included, only moves on to the next
        // service: its text (the timeout's "请求超时") would have no reader, so none is made.
        if (reply.failure || reply.status != 200) continue;
        const QString ip = extractIP(reply.body);
        if (!ip.isEmpty()) co_return ip;
    }
    co_return QStringLiteral("Unknown");
}

QString NetworkHelper::extractIP(const QByteArray& body) {
    using Json = nlohmann::json;
    const Result<Json> parsed = bounded_json::parse<Json>(body);
    if (!parsed) return firstAddressIn(body);
    const Json& decoded = *parsed;
    if (!decoded.is_object()) return {};
    const Json* found = nullptr;
    for (const char* key : {"ipt", "host", "IP", "ip"}) {
        if (decoded.contains(key)) {
            found = &decoded[key];
            break;
        }
    }
    if (!found) {
        const auto data = decoded.find("data");
        if (data == decoded.end() || !data->is_object()) return {};
        const auto ip = data->find("ip");
        if (ip == data->end()) return {};
        found = &*ip;
    }
    if (found->is_null()) return {};
    if (!found->is_string()) return firstAddressIn(body);
    const QString ip = QString::fromStdString(found->get<std::string>()).trimmed();
    return isAddress(ip) ? ip : firstAddressIn(body);
}

void NetworkHelper::cacheIP(const QString& ip) {
    remembered() = ip;
    PreferencesHelper::setString(localIpKey(), ip);
}
