/*
 * Reads typed values out of a JSON map and throws ModelError when a rule is broken. The required
 * getters look the key up with find, test its type and go through require, which either throws
 * through fail or hands back the value. The getters with a fallback ask find first and then call
 * the required form, so a present value of the wrong type still throws. A Reader copies neither
 * the map nor the record name, so both must outlive it.
 */
#include "models/json_reader.h"

namespace json_reader {

Reader::Reader(const Json& value, const char* record) : _value(value), _record(record) {
    if (!value.is_object())
        throw ModelError(std::string("type error: ") + record + " expects a map, got " +
                         value.type_name());
}

const Json* Reader::find(const char* key) const {
    const auto it = _value.find(key);
    if (it == _value.end() || it->is_null()) return nullptr;
    return &*it;
}

void Reader::fail(const char* key, const char* type) const {
    const Json* found = find(key);
    throw ModelError(std::string("type error: ") + _record + "." + key + " must be " + type +
                     ", got " + (found ? found->type_name() : "nothing"));
}

// `ok` must imply that find(key) is not null, as the callers' `v &&` does; fail does not return,
// so the dereference is reached with a found value.
const Json& Reader::require(const char* key, bool ok, const char* type) const {
    if (!ok) fail(key, type);
    return *find(key);
}

QString Reader::text(const char* key) const {
    const Json* v = find(key);
    return QString::fromStdString(require(key, v && v->is_string(), "a text").get<std::string>());
}

QString Reader::text(const char* key, const QString& fallback) const {
    return find(key) ? text(key) : fallback;
}

qint64 Reader::integer(const char* key) const {
    const Json* v = find(key);
    // A number written with a fraction is refused even when it is whole: 5 passes, 5.0 does not.
    // The number getter takes both.
    return require(key, v && v->is_number_integer(), "an integer").get<qint64>();
}

qint64 Reader::integer(const char* key, qint64 fallback) const {
    return find(key) ? integer(key) : fallback;
}

double Reader::number(const char* key) const {
    const Json* v = find(key);
    return require(key, v && v->is_number(), "a number").get<double>();
}

double Reader::number(const char* key, double fallback) const {
    return find(key) ? number(key) : fallback;
}

bool Reader::boolean(const char* key) const {
    const Json* v = find(key);
    return require(key, v && v->is_boolean(), "a boolean").get<bool>();
}

bool Reader::boolean(const char* key, bool fallback) const {
    return find(key) ? boolean(key) : fallback;
}

// Returns a reference into the map, while the form with a fallback returns a copy.
const Json& Reader::list(const char* key) const {
    const Json* v = find(key);
    return require(key, v && v->is_array(), "a list");
}

Json Reader::list(const char* key, const Json& fallback) const {
    return find(key) ? list(key) : fallback;
}

const Json& Reader::map(const char* key) const {
    const Json* v = find(key);
    return require(key, v && v->is_object(), "a map");
}

Json Reader::any(const char* key) const {
    const Json* v = find(key);
    return v ? *v : Json();
}

QString plainText(const Json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

}  // namespace json_reader
