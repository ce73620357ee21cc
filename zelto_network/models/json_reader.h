#pragma once

#include "common/result.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

// The strict reading rules shared by every record read from a server reply: a required
// key must be present, not null and of its type; a key with a default takes the default
// when absent or null and must otherwise have the type. A broken rule throws
// `ModelError` inside a reader; `readModel` turns it into a failure, so no exception
// leaves the models.
namespace json_reader {

using Json = nlohmann::ordered_json;

class ModelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Reader {
public:
    // Fails unless `value` is a map.
    Reader(const Json& value, const char* record);

    QString text(const char* key) const;
    QString text(const char* key, const QString& fallback) const;
    qint64 integer(const char* key) const;
    qint64 integer(const char* key, qint64 fallback) const;
    double number(const char* key) const;
    double number(const char* key, double fallback) const;
    bool boolean(const char* key) const;
    bool boolean(const char* key, bool fallback) const;
    const Json& list(const char* key) const;
    Json list(const char* key, const Json& fallback) const;
    const Json& map(const char* key) const;
    // The value as it is (null when absent).
    Json any(const char* key) const;

private:
    // Null when absent or null.
    const Json* find(const char* key) const;
    const Json& require(const char* key, bool ok, const char* type) const;
    [[noreturn]] void fail(const char* key, const char* type) const;

    const Json& _value;
    const char* _record;
};

// A scalar as plain text: texts without quotes, everything else as its JSON text.
QString plainText(const Json& value);

template <class T, class Read>
Result<T> readModel(Read read) {
    try {
        return read();
    } catch (const std::exception&) {
        return currentExceptionFailure();
    }
}

}  // namespace json_reader
