#pragma once

#include <QString>
#include <QStringView>

#include <nlohmann/json.hpp>

// Hides passwords, verification codes, keys, tokens and signatures before a text is
// logged, printed or returned. The secret names are `verify_code`, `key`, `token`,
// `signature` and every name that contains "password" (letter case ignored).
// Masking fails closed: every text is scanned in one flat pass that has no depth or
// length it cannot handle, and a text that still cannot be masked is replaced whole.
namespace masking {

// What a secret value is replaced with.
inline constexpr const char* kMask = "******";

bool isSecretName(QStringView name);

// Replaces the values of secret names at any depth, inside lists too.
void maskJson(nlohmann::json& value);
void maskJson(nlohmann::ordered_json& value);

// Masks a free text: a text that is JSON as a whole is decoded, masked and encoded
// again; otherwise the values of secret names are masked wherever they occur:
// JSON pairs (also with escaped quotes), "name=value" (URL queries, "--name=value"
// arguments, plain text) and "name: value" (map texts, plain text).
QString maskSecrets(const QString& text);

}  // namespace masking
