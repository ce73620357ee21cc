/*
 * Measures nesting with one counter and two string flags in a single forward pass, so the scan
 * itself never recurses and ends at the first bracket past the bound.
 */
#include "utils/bounded_json.h"

namespace bounded_json {

bool withinDepth(std::string_view text) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > kMaxDepth) return false;
                break;
            case ']':
            case '}':
                // A stray closer must not push the count below zero, or later openers would gain
                // extra levels.
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return true;
}

QString tooDeepText() { return QStringLiteral("JSON nested deeper than %1 levels").arg(kMaxDepth); }

}  // namespace bounded_json
