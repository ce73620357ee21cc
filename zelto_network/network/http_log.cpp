/*
 * Builds the HTTP layer's log records and masks secrets on the way to the logger. Bodies go
 * through sanitizeText, which hands decoded JSON to sanitize, while URIs go through sanitizeUri
 * and failure texts through sanitizeFailureText. The three record builders join these results and
 * pass one string to log, which itself masks nothing, so a direct caller must mask its text
 * beforehand.
 */
#include "network/http_log.h"

#include "utils/bounded_json.h"
#include "utils/logger_factory.h"
#include "utils/masking.h"

#include <QUrl>

namespace http_log {

namespace {
const Logger& logger() {
    static const Logger& log = LoggerFactory::createLogger(LoggerName::t4);
    return log;
}
}  // namespace

void log(const QString& text, bool warning) {
    const QString record = QStringLiteral("[HttpClient]:") + text;
    if (warning) {
        logger().warning(record);
    } else {
        logger().info(record);
    }
}

namespace {
// The path without query or host, the form in which the masking rules are looked up.
QString pathOf(const QString& uri) { return QUrl(uri, QUrl::TolerantMode).path(); }
}  // namespace

QString sanitize(const std::optional<nlohmann::ordered_json>& value, const QString& uri,
                 masking::ExchangeSide side) {
    if (!value || value->is_null()) return QStringLiteral("No Data");
    // Masking edits the JSON in place, so it works on a copy and the caller's value stays as it
    // was.
    nlohmann::ordered_json copy = *value;
    if (!uri.isEmpty()) masking::maskExchange(pathOf(uri), side, copy);
    masking::maskJson(copy);
    // A bare JSON string is returned without its quotes, and masked once more as text, since
    // secret pairs may sit inside it.
    if (copy.is_string())
        return masking::maskSecrets(QString::fromStdString(copy.get<std::string>()));
    // With the default handler, dump throws on a string that is not valid UTF-8; replace
    // substitutes the bad bytes, so logging a damaged reply cannot throw.
    return QString::fromStdString(
        copy.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

QString sanitizeText(const QByteArray& body, const QString& uri, masking::ExchangeSide side) {
    if (body.isEmpty()) return QStringLiteral("No Data");
    const Result<nlohmann::ordered_json> decoded = bounded_json::parse(body);
    if (decoded) return sanitize(*decoded, uri, side);
    // Masking by meaning needs the decoded body: on a path with a rule, what cannot be
    // decoded is told by its size only.
    if (!uri.isEmpty() && masking::hasExchangeRule(pathOf(uri), side))
        return QStringLiteral("(%1 bytes, not logged: not JSON)").arg(body.size());
    return masking::maskSecrets(QString::fromUtf8(body));
}

QString sanitizeUri(const QString& uri) {
    // Masked in the encoded form: decoded, a value with a blank would end at the blank
    // and leave its second half in clear.
    const QUrl url(uri, QUrl::TolerantMode);
    return masking::maskSecrets(
        masking::maskExchangeQuery(url.isValid() ? url.toString(QUrl::FullyEncoded) : uri));
}

QString sanitizeFailureText(const QString& text, const QString& uri) {
    // Quoted as it was given or in its encoded form.
    QString quoted = text;
    // The text may hold either form of the URI, so both are swapped for the same masked one. The
    // empty check matters: replacing an empty string would insert the masked URI between all
    // characters of the text.
    const QString masked = sanitizeUri(uri);
    const QUrl url(uri, QUrl::TolerantMode);
    if (url.isValid()) quoted.replace(url.toString(QUrl::FullyEncoded), masked);
    if (!uri.isEmpty()) quoted.replace(uri, masked);
    return masking::maskSecrets(quoted);
}

void logResponse(const QString& method, const QString& uri, const QString& sanitizedRequestBody,
                 const QByteArray& replyBody) {
    // The request body is written as it comes, so the caller must have sanitized it; the reply
    // body is masked here, by the rules for the reply side.
    log(QStringLiteral("Method: ") + method + QStringLiteral("\nAPI: ") + sanitizeUri(uri) +
        QStringLiteral("\nBody: ") + sanitizedRequestBody + QStringLiteral("\nData: ") +
        sanitizeText(replyBody, uri) + QStringLiteral("\n"));
}

void logError(const TransportError& failure, const QString& uri) {
    log(QStringLiteral("Error:") + sanitizeFailureText(failure.text, uri) +
            QStringLiteral("\nAPI: ") + sanitizeUri(uri) + QStringLiteral("\nDetails: ") +
            sanitizeText(failure.body, uri) + QStringLiteral("\n"),
        true);
}

void logRequestFailure(const QString& text, const QString& uri, const QString& quotedUri) {
    // The text is searched for quotedUri, while the API line shows uri; the two may differ.
    log(QStringLiteral("Error:") + sanitizeFailureText(text, quotedUri) +
            QStringLiteral("\nAPI: ") + sanitizeUri(uri) + QStringLiteral("\n"),
        true);
}

}  // namespace http_log
