#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

// What every API call yields: code 200 for success, any other code for a failure
// (500 unless the server gave its own), a message and the envelope's data.
struct ApiResponse {
    using Json = nlohmann::ordered_json;

    int code = 500;
    QString msg;
    Json data = Json::object();

    static ApiResponse success(Json data);
    static ApiResponse error(QString msg, int code = 500);
    // A copy whose absent (null) data becomes an empty map.
    static ApiResponse fromResponse(const ApiResponse& other);

    bool ok() const { return code == 200; }
    Json toJson() const;
    // {"code","msg","data"} as JSON text; callers log it.
    QString toString() const;
};

// The reply envelope: "code" or "ErrCode", "msg" or "ErrMsg", "data" or "Data";
// the server's code 0 is success.
namespace ResponseParser {

// A decoded body: a map is read as the envelope, anything else is an invalid format.
ApiResponse parse(const ApiResponse::Json& body);
// A raw reply body: JSON is decoded first; a body that is no JSON is an invalid format,
// one nested too deeply to read a parsing error.
ApiResponse parse(const QByteArray& rawBody);

// How much of a reply a failure text quotes.
inline constexpr qsizetype kExcerptLength = 200;
// The reply as a failure text quotes it: whole when short, else its beginning and its size.
QString excerpt(const QByteArray& body);
QString excerpt(const QString& text);

}  // namespace ResponseParser
