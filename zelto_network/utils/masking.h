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

// Secrets by meaning. The storage binding code travels under plain names (`code`, and
// the binding's `hash`) on a few API paths, while on every other path `code` is only a
// reply's status. Each of those paths has a rule: the query names, and the places in
// its request and reply bodies, that hold the code. A place is a chain of member names
// from the top; "*" stands for every element of a list.
enum class ExchangeSide { request, reply };

// Masks the places of the rule of the API path `apiPath` (matched at the end of a URL's
// path, so that a base address's own path may come first) on one side of it; a value of
// any other path is left as it is.
void maskExchange(QStringView apiPath, ExchangeSide side, nlohmann::ordered_json& value);
// Whether the API path `apiPath` has a rule with places on `side`: a body of that side
// which cannot be decoded cannot be masked by meaning.
bool hasExchangeRule(QStringView apiPath, ExchangeSide side);
// `uri` with the values of its rule's query names masked; other texts as they are.
QString maskExchangeQuery(const QString& uri);

}  // namespace masking
