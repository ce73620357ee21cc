/*
 * Joins name and value pairs into the single null-separated string that CreateProcessW takes.
 */
#include "platform/child_environment.h"

#include <algorithm>

namespace platform {
namespace {

// Folds only a to z, independent of locale; other characters compare by their code units.
char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c; }

bool beforeWithoutCase(const std::u16string& a, const std::u16string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char16_t x, char16_t y) { return upper(x) < upper(y); });
}

}  // namespace

std::u16string environmentBlock(const EnvironmentEntries& entries) {
    EnvironmentEntries sorted = entries;
    // Stable, so names that differ only in case keep the caller's order. The pairs b=2 and A=1
    // come out as "A=1", null, "b=2", null, null.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return beforeWithoutCase(a.first, b.first);
    });
    std::u16string block;
    for (const auto& [name, value] : sorted) {
        block += name + u'=' + value;
        block += u'\0';
    }
    if (block.empty()) block += u'\0';  // an empty block still ends with two
    block += u'\0';
    return block;
}

}  // namespace platform
