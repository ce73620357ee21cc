#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <utility>

// A text of fewer than 31 characters as it is; a longer one as its first 15
// characters, "......" and its last 15.
QString abbreviate(const QString& text);

// The text read as a decimal number, rounded to the nearest integer with halves away
// from zero; 0 for a text that is no (finite, representable) number.
std::int64_t toRoundToInt(const QString& text);

// The text percent-encoded as one query value or path segment: it cannot add
// parameters, a fragment or path levels to the address it is put into.
QString percentEncoded(const QString& value);

// Every doubled backslash replaced by a single one.
QString convertToWinPath(const QString& path);

// "true" or "false", as the records and logs write a flag.
QString boolText(bool value);

// The value as one line of JSON text; bytes that are no UTF-8 become U+FFFD instead of
// failing the dump.
QString jsonText(const nlohmann::ordered_json& value);

// A map as the logs write one: "{key: value, key: value}", in the given order (a
// QVariantMap's is its keys' order); values as their text.
QString mapText(const QList<std::pair<QString, QString>>& entries);
// Nested maps and lists are written the same way, so that a script's answer shows whole.
QString variantMapText(const QVariantMap& map);
