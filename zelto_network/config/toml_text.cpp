/*
 * Turns TOML text into tables and tables back into text. Parsing goes in two steps: a flat,
 * non-recursive scan looks for a dotted chain with too many parts, and only a text that passes it
 * reaches the library's recursive parser. Both steps word a failure through the same helper, so a
 * refused key and a syntax error end in the same line and column suffix.
 */
#include "config/toml_text.h"

#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace toml_text {

namespace {

struct Position {
    int line = 1;
    int column = 1;
};

QString at(const QString& what, Position where) {
    return QStringLiteral("%1 (line %2, column %3)").arg(what).arg(where.line).arg(where.column);
}

bool isBareKeyChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// Where the first chain of more than kMaxKeyParts dotted parts begins, found in one
// flat pass: bare words and strings are parts, a dot between two parts joins them,
// comments are skipped. Values are measured too (a float joins two parts), which no
// real file comes near.
std::optional<Position> overlongKey(std::string_view text) {
    Position position;
    Position chainStart;
    int chain = 0;
    bool afterPart = false;
    bool dotPending = false;
    size_t i = 0;
    // The one place that moves `i`, which keeps `position` in step with it. Columns count UTF-8
    // bytes, and a count reaching past the end stops there.
    const auto advance = [&](size_t count) {
        for (size_t end = std::min(text.size(), i + count); i < end; ++i) {
            if (text[i] == '\n') {
                ++position.line;
                position.column = 1;
            } else {
                ++position.column;
            }
        }
    };
    // Counts one part and tells whether its chain is now too long. Without a pending dot the part
    // opens a new chain at its own start: over "a.b c" the count goes 1, 2, then 1 again.
    const auto part = [&](Position start) {
        if (dotPending && chain > 0) {
            ++chain;
        } else {
            chain = 1;
            chainStart = start;
        }
        dotPending = false;
        afterPart = true;
        return chain > kMaxKeyParts;
    };
    // Length in bytes of the string opening at `from`, quotes included. An unclosed single-line
    // string ends before its line break, so scanning resumes there; an unclosed multi-line one
    // takes the rest of the text.
    const auto stringLength = [&](size_t from) -> size_t {
        const bool literal = text[from] == '\'';
        const std::string_view quote = text.substr(from, 3);
        const bool multiLine = quote == (literal ? "'''" : "\"\"\"");
        const std::string_view close = multiLine ? quote : text.substr(from, 1);
        for (size_t j = from + close.size(); j < text.size(); ++j) {
            if (!literal && text[j] == '\\') {
                // Passes over the escaped character, so that \" does not close the string; literal
                // strings have no escapes.
                ++j;
            } else if (text.substr(j, close.size()) == close) {
                return j + close.size() - from;
            } else if (!multiLine && text[j] == '\n') {
                return j - from;
            }
        }
        return text.size() - from;
    };
    while (i < text.size()) {
        const char c = text[i];
        if (c == '#') {
            while (i < text.size() && text[i] != '\n') advance(1);
        } else if (c == '"' || c == '\'') {
            const Position start = position;
            advance(stringLength(i));
            if (part(start)) return chainStart;
        } else if (isBareKeyChar(c)) {
            const Position start = position;
            while (i < text.size() && isBareKeyChar(text[i])) advance(1);
            if (part(start)) return chainStart;
        } else if (c == '.') {
            // A dot joins only when a part came before it; a second dot in a row drops the chain.
            dotPending = afterPart;
            if (!afterPart) chain = 0;
            afterPart = false;
            advance(1);
        } else if (c == ' ' || c == '\t') {
            // Blanks keep the chain, since TOML allows them around dots: "a . b" has two parts.
            advance(1);
        } else {
            // Anything else, such as "=", a bracket or a line break, ends the chain.
            chain = 0;
            afterPart = false;
            dotPending = false;
            advance(1);
        }
    }
    return std::nullopt;
}

}  // namespace

Result<toml::table> parse(const QString& text) {
    const std::string utf8 = text.toStdString();
    if (const std::optional<Position> where = overlongKey(utf8))
        return fail(at(
            QStringLiteral("a key or table name has more than %1 dotted parts").arg(kMaxKeyParts),
            *where));
    try {
        return toml::parse(utf8);
    } catch (const toml::parse_error& e) {
        const auto& where = e.source().begin;
        return fail(at(QString::fromUtf8(e.description().data(),
                                         static_cast<qsizetype>(e.description().size())),
                       {static_cast<int>(where.line), static_cast<int>(where.column)}));
    }
}

QString write(const toml::table& table) {
    // Without literal strings: the library writes a text holding a line break and three
    // single quotes as a literal multi-line string, which it cannot read back.
    std::ostringstream out;
    out << toml::toml_formatter{
        table, toml::toml_formatter::default_flags & ~toml::format_flags::allow_literal_strings};
    return QString::fromStdString(out.str());
}

}  // namespace toml_text
