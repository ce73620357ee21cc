#pragma once

#include <QString>
#include <QStringView>

#include <nlohmann/json.hpp>

// Hides passwords, verification codes, keys, tokens and signatures before a text is
// logged, printed or returned. The secret names are `verify_code`, `key`, `token`,
// `signature` and every name that contains "password" (letter case ignored).
namespace masking {

// What a secret value is replaced with.
inline constexpr const char* kMask = "******";

bool isSecretName(QStringView name);

// Replaces the values of secret names at any depth, inside lists too.
void maskJson(nlohmann::json& value);
void maskJson(nlohmann::ordered_json& value);

// Masks a free text: a text that is JSON as a whole is decoded, masked and encoded
// again; otherwise JSON pairs, URL query values, "--name=value" arguments and
// "{name: value, …}" map texts with secret names are masked where they occur.
QString maskSecrets(const QString& text);

}  // namespace masking
