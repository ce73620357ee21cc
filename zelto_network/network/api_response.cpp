#include "network/api_response.h"

#include <limits>

using Json = ApiResponse::Json;

ApiResponse ApiResponse::success(Json data) { return {200, QStringLiteral("Success"), std::move(data)}; }

ApiResponse ApiResponse::error(QString msg, int code) { return {code, std::move(msg), Json::object()}; }

ApiResponse ApiResponse::fromResponse(const ApiResponse& other) {
    ApiResponse copy = other;
    if (copy.data.is_null()) copy.data = Json::object();
    return copy;
}

Json ApiResponse::toJson() const { return Json{{"code", code}, {"msg", msg.toStdString()}, {"data", data}}; }

QString ApiResponse::toString() const {
    return QString::fromStdString(toJson().dump(-1, ' ', false, Json::error_handler_t::replace));
}

namespace {

// The value of `primary`, or of `fallback` when `primary` is absent or null.
const Json* pick(const Json& map, const char* primary, const char* fallback) {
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

ApiResponse ResponseParser::parse(const Json& body) {
    if (!body.is_object())
        return ApiResponse::error(QStringLiteral("Invalid response format:") +
                                  QString::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace)));
    const Json* code = pick(body, "code", "ErrCode");
    const Json* msg = pick(body, "msg", "ErrMsg");
    const Json* data = pick(body, "data", "Data");
    if (!code || !code->is_number_integer()) return parseError(QStringLiteral("code is not an integer"));
    const auto value = code->get<qint64>();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return parseError(QStringLiteral("code is out of range"));
    const Json payload = data ? *data : Json::object();
    if (value == 0) return ApiResponse::success(payload);
    if (!msg || !msg->is_string()) return parseError(QStringLiteral("msg is not a text"));
    return ApiResponse::error(QString::fromStdString(msg->get<std::string>()), static_cast<int>(value));
}

ApiResponse ResponseParser::parse(const QByteArray& rawBody) {
    const Json body = Json::parse(rawBody.constData(), rawBody.constData() + rawBody.size(), nullptr, false);
    if (body.is_discarded())
        return ApiResponse::error(QStringLiteral("Invalid response format:") + QString::fromUtf8(rawBody));
    return parse(body);
}
