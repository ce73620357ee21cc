/*
 * Turns a server reply into an ApiResponse without letting malformed input escape as an exception.
 * Raw bytes are decoded under a depth bound, then the envelope's fields are checked in turn: the
 * code's type, its range and, for failures only, the message. The first check that fails decides
 * the error text, and the excerpts keep those texts short.
 */
#include "network/api_response.h"

#include "utils/bounded_json.h"

#include <limits>

using Json = ApiResponse::Json;

ApiResponse ApiResponse::success(Json data) {
    return {200, QStringLiteral("Success"), std::move(data)};
}

ApiResponse ApiResponse::error(QString msg, int code) {
    return {code, std::move(msg), Json::object()};
}

ApiResponse ApiResponse::fromResponse(const ApiResponse& other) {
    ApiResponse copy = other;
    if (copy.data.is_null()) copy.data = Json::object();
    return copy;
}

Json ApiResponse::toJson() const {
    return Json{{"code", code}, {"msg", msg.toStdString()}, {"data", data}};
}

// The replace handler matters: by default dump throws on invalid UTF-8, which a server's data may
// hold.
QString ApiResponse::toString() const {
    return QString::fromStdString(toJson().dump(-1, ' ', false, Json::error_handler_t::replace));
}

namespace {

// The value of `primary`, or of `fallback` when `primary` is absent or null.
const Json* pick(const Json& map, const char* primary, const char* fallback) {
    // A null counts as absent, so {"code":null,"ErrCode":0} yields 0. The returned pointer refers
    // into the map and is valid only while that map lives unchanged.
    for (const char* key : {primary, fallback}) {
        const auto it = map.find(key);
        if (it != map.end() && !it->is_null()) return &*it;
    }
    return nullptr;
}

ApiResponse parseError(const QString& why) {
    return ApiResponse::error(QStringLiteral("Response parsing error:") + why);
}

}  // namespace

// The limit counts bytes here but UTF-16 units in the overload for text. A body of 250 bytes gives
// its first 200 and "… (250 bytes in all)".
QString ResponseParser::excerpt(const QByteArray& body) {
    if (body.size() <= kExcerptLength) return QString::fromUtf8(body);
    return QString::fromUtf8(body.left(kExcerptLength)) +
           QStringLiteral("… (%1 bytes in all)").arg(body.size());
}

QString ResponseParser::excerpt(const QString& text) {
    if (text.size() <= kExcerptLength) return text;
    return text.left(kExcerptLength) + QStringLiteral("… (%1 characters in all)").arg(text.size());
}

ApiResponse ResponseParser::parse(const Json& body) {
    if (!body.is_object())
        return ApiResponse::error(QStringLiteral("Invalid response format:") +
                                  excerpt(QString::fromStdString(
                                      body.dump(-1, ' ', false, Json::error_handler_t::replace))));
    const Json* code = pick(body, "code", "ErrCode");
    const Json* msg = pick(body, "msg", "ErrMsg");
    const Json* data = pick(body, "data", "Data");
    if (!code || !code->is_number_integer())
        return parseError(QStringLiteral("code is not an integer"));
    // Read as 64 bits first, so that 2147483648 is refused instead of being narrowed to a negative
    // int.
    const auto value = code->get<qint64>();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return parseError(QStringLiteral("code is out of range"));
    const Json payload = data ? *data : Json::object();
    // Success is settled before the message is looked at, so a reply with code 0 needs no message.
    if (value == 0) return ApiResponse::success(payload);
    if (!msg || !msg->is_string()) return parseError(QStringLiteral("msg is not a text"));
    // Callers read 200 as success: a server failure under that number stays a failure.
    const int failure = value == ApiResponse::success({}).code ? 500 : static_cast<int>(value);
    return ApiResponse::error(QString::fromStdString(msg->get<std::string>()), failure);
}

ApiResponse ResponseParser::parse(const QByteArray& rawBody) {
    const Result<Json> body = bounded_json::parse(rawBody);
    if (body) return parse(*body);
    // Decoding has already failed here; the depth check only chooses which of the two error texts
    // is given.
    if (!bounded_json::withinDepth(
            std::string_view(rawBody.constData(), static_cast<size_t>(rawBody.size()))))
        return parseError(body.error().message);
    return ApiResponse::error(QStringLiteral("Invalid response format:") + excerpt(rawBody));
}
