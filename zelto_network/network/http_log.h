#pragma once

#include "network/transport_error.h"
#include "utils/masking.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The HTTP layer's records on logger `t4`, secrets masked first.
namespace http_log {

// One record "[HttpClient]:" + text, a warning when `warning` is true.
void log(const QString& text, bool warning = false);

// "No Data" for nothing; JSON texts are decoded, masked and encoded again; other
// texts have their secret pairs masked. With a `uri`, the places that its API path's
// rule names on that side of the exchange are masked too; a body on such a path that is
// no JSON is told by its size only: "(<n> bytes, not logged: not JSON)".
QString sanitize(const std::optional<nlohmann::ordered_json>& value, const QString& uri = {},
                 masking::ExchangeSide side = masking::ExchangeSide::reply);
QString sanitizeText(const QByteArray& body, const QString& uri = {},
                     masking::ExchangeSide side = masking::ExchangeSide::reply);
// A URI in its encoded form with the values of secret query names masked, and those
// that its API path's rule names.
QString sanitizeUri(const QString& uri);
// A failure's text, which may quote the exchange's URI (in its encoded form).
QString sanitizeFailureText(const QString& text, const QString& uri);

// The four-line record of an answered exchange (not for bandwidth history).
void logResponse(const QString& method, const QString& uri, const QString& sanitizedRequestBody,
                 const QByteArray& replyBody);
// The three-line record of a failed exchange.
void logError(const TransportError& failure, const QString& uri);
// The two-line warning "Error:" + `text`, "API: " + `uri` of a request that failed;
// `quotedUri` is the form in which `text` may quote the URI.
void logRequestFailure(const QString& text, const QString& uri, const QString& quotedUri);

}  // namespace http_log
