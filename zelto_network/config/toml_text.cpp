#include "config/toml_text.h"

#include <sstream>
#include <string>

namespace toml_text {

std::optional<toml::table> parse(const QString& text, QString* error) {
    const std::string utf8 = text.toStdString();
    try {
        return toml::parse(utf8);
    } catch (const toml::parse_error& e) {
        if (error) {
            const auto& where = e.source().begin;
            *error = QStringLiteral("%1 (line %2, column %3)")
                         .arg(QString::fromUtf8(e.description().data(), static_cast<qsizetype>(e.description().size())))
                         .arg(where.line)
                         .arg(where.column);
        }
        return std::nullopt;
    }
}

QString write(const toml::table& table) {
    std::ostringstream out;
    out << table;
    return QString::fromStdString(out.str());
}

}  // namespace toml_text
