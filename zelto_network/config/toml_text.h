#pragma once

#include "common/result.h"

#include <QString>

#include <toml++/toml.h>

// TOML text to tables and back; the parser's exceptions stop here.
namespace toml_text {

// The most parts a dotted key or a table name may have. The parser nests a table per
// part and recurses through them, so thousands of parts would overflow a thread's stack;
// such a text is refused before it is parsed.
inline constexpr int kMaxKeyParts = 64;

// The tables of `text`; a failure, with the parser's message and position ("… (line L,
// column C)"), when it is no TOML or has a key of more than kMaxKeyParts parts.
Result<toml::table> parse(const QString& text);

QString write(const toml::table& table);

}  // namespace toml_text
