// The expression (?i)set\s+"VM_NAME=(.*?)", matched line by line without a regex engine.
#include "line_matcher.h"

#include <algorithm>
#include <cstring>

namespace {

bool isSpace(unsigned char c) {
    // \s: blank, tab, line feed, form feed, carriage return; not the vertical tab.
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

char lower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c);
}

// Case-insensitive "set" ending right before `end`; under Unicode case folding the
// long s (U+017F, UTF-8 C5 BF) matches "s" too.
bool setEndsAt(const char* begin, const char* end) {
    if (end - begin < 3) return false;
    if (lower(end[-1]) != 't' || lower(end[-2]) != 'e') return false;
    const unsigned char s = static_cast<unsigned char>(end[-3]);
    if (s == 's' || s == 'S') return true;
    return end - begin >= 4 && s == 0xBF && static_cast<unsigned char>(end[-4]) == 0xC5;
}

}  // namespace

namespace pellisk {

// Appends the value of the leftmost match of every line in [begin, end), a run of
// whole lines (line feeds included; the last line may lack its line feed).
//
// Every match holds `"VM_NAME=` with its underscore, which is rare in batch files, so
// the scan jumps from underscore to underscore and checks the rest around each one:
// the quoted variable, blanks and "set" before it, the closing quote after it, all in
// the underscore's line. Candidates come in line order, so the first one that matches
// is the line's leftmost match and the rest of that line is skipped.
void matchLines(const char* begin, const char* end, std::string& out) {
    const char* cursor = begin;
    while (cursor < end) {
        const char* under = static_cast<const char*>(
            std::memchr(cursor, '_', static_cast<std::size_t>(end - cursor)));
        if (!under) return;
        cursor = under + 1;

        // "VM_NAME=": two bytes and a quote before the underscore, five bytes after it.
        if (under - begin < 3 || end - under < 6) continue;
        if (lower(static_cast<unsigned char>(under[-1])) != 'm' ||
            lower(static_cast<unsigned char>(under[-2])) != 'v' || under[-3] != '"') {
            continue;
        }
        if (lower(static_cast<unsigned char>(under[1])) != 'n' ||
            lower(static_cast<unsigned char>(under[2])) != 'a' ||
            lower(static_cast<unsigned char>(under[3])) != 'm' ||
            lower(static_cast<unsigned char>(under[4])) != 'e' || under[5] != '=') {
            continue;
        }

        // Blanks, then "set", right before the quote; a line feed ends the line.
        const char* quote = under - 3;
        const char* spaces = quote;
        while (spaces > begin && spaces[-1] != '\n' &&
               isSpace(static_cast<unsigned char>(spaces[-1])))
            --spaces;
        if (spaces == quote || !setEndsAt(begin, spaces)) continue;

        const char* value = under + 6;
        const char* feed = static_cast<const char*>(
            std::memchr(value, '\n', static_cast<std::size_t>(end - value)));
        const char* lineEnd = feed ? feed : end;
        const char* closing = static_cast<const char*>(
            std::memchr(value, '"', static_cast<std::size_t>(lineEnd - value)));
        // Without a closing quote no later start in this line can have one either.
        if (closing) {
            out.append(value, static_cast<std::size_t>(closing - value));
            out.push_back('\n');
        }
        cursor = lineEnd;
    }
}

// Start of the unfinished line at the end of [begin, end), after checking that no line
// before it is longer than the limit; null when one is. Any line feed within the limit's
// reach of `pos` proves every line up to it short enough, so the check jumps by up to
// half the limit per search instead of going line by line.
const char* checkLineLengths(const char* pos, const char* end) {
    constexpr std::size_t kReach = kMaxLineBytes + 1;  // a line feed must lie within this
    constexpr std::size_t kHalf = kReach / 2;
    for (;;) {
        const std::size_t left = static_cast<std::size_t>(end - pos);
        const char* feed = nullptr;
        if (left > kHalf) {
            feed = static_cast<const char*>(
                std::memchr(pos + kHalf, '\n', std::min(left, kReach) - kHalf));
        }
        if (!feed) feed = static_cast<const char*>(std::memchr(pos, '\n', std::min(left, kHalf)));
        if (!feed) return left > kMaxLineBytes ? nullptr : pos;
        pos = feed + 1;
    }
}

}  // namespace pellisk
