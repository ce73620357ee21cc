#pragma once

#include <QString>

#include <toml++/toml.h>

#include <optional>

// TOML text to tables and back; the parser's exceptions stop here.
namespace toml_text {

// None, with the parser's message and position in `error`, when `text` is no TOML.
std::optional<toml::table> parse(const QString& text, QString* error = nullptr);

QString write(const toml::table& table);

}  // namespace toml_text
