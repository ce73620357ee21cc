// The scanner's line matcher against a straightforward one: for each line, try every
// start from the left and take the first that matches (?i)set\s+"VM_NAME=(.*?)".
// Both must give the same values in the same order, and the line-length check must
// agree with a plain walk over the lines.
#include "fuzz_check.h"
#include "line_matcher.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\r'; }

bool equalsIgnoringCase(std::string_view text, std::size_t at, std::string_view lower) {
    if (text.size() - at < lower.size()) return false;
    for (std::size_t i = 0; i < lower.size(); ++i) {
        char c = text[at + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != lower[i]) return false;
    }
    return true;
}

// The length of "set" at `at` (the long s U+017F folds to s), or nothing.
std::optional<std::size_t> setAt(std::string_view line, std::size_t at) {
    if (equalsIgnoringCase(line, at, "set")) return 3;
    if (line.substr(at).starts_with("\xC5\xBF") && equalsIgnoringCase(line, at + 2, "et")) return 4;
    return std::nullopt;
}

std::optional<std::string_view> matchAt(std::string_view line, std::size_t start) {
    const std::optional<std::size_t> set = setAt(line, start);
    if (!set) return std::nullopt;
    std::size_t i = start + *set;
    const std::size_t blanks = i;
    while (i < line.size() && isSpace(line[i])) ++i;
    if (i == blanks) return std::nullopt;
    if (i >= line.size() || line[i] != '"' || !equalsIgnoringCase(line, i + 1, "vm_name="))
        return std::nullopt;
    const std::size_t value = i + 1 + 8;
    const std::size_t closing = line.find('"', value);
    if (closing == std::string_view::npos) return std::nullopt;
    return line.substr(value, closing - value);
}

std::string referenceMatches(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        const std::size_t feed = text.find('\n');
        const std::string_view line = text.substr(0, feed);
        for (std::size_t start = 0; start < line.size(); ++start) {
            if (const std::optional<std::string_view> value = matchAt(line, start)) {
                out.append(*value);
                out.push_back('\n');
                break;
            }
        }
        if (feed == std::string_view::npos) break;
        text.remove_prefix(feed + 1);
    }
    return out;
}

// Start of the unfinished last line, or nothing when a finished line is too long.
std::optional<std::size_t> referenceUnfinished(std::string_view text) {
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        if (i - lineStart > pellisk::kMaxLineBytes) return std::nullopt;
        lineStart = i + 1;
    }
    if (text.size() - lineStart > pellisk::kMaxLineBytes) return std::nullopt;
    return lineStart;
}

// Lines near the length limit are out of reach of small inputs: each 0x01 byte stands
// for a run of 16,384 bytes.
std::string inflated(std::string_view input) {
    std::string text;
    for (const char c : input) {
        if (c == '\x01') {
            text.append(16384, 'x');
        } else {
            text.push_back(c);
        }
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = inflated({reinterpret_cast<const char*>(data), size});
    const std::string_view text(input);

    std::string values;
    pellisk::matchLines(text.data(), text.data() + text.size(), values);
    FUZZ_CHECK(values == referenceMatches(text));
    FUZZ_CHECK(values.size() <= text.size());

    const char* unfinished = pellisk::checkLineLengths(text.data(), text.data() + text.size());
    const std::optional<std::size_t> expected = referenceUnfinished(text);
    FUZZ_CHECK(expected.has_value() == (unfinished != nullptr));
    if (unfinished) FUZZ_CHECK(static_cast<std::size_t>(unfinished - text.data()) == *expected);
    return 0;
}
