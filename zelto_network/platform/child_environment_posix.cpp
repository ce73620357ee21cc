/*
 * Copies this process's environment into entries, putting the caller's temporary folder in place
 * of its own if one is given.
 */
#include "platform/child_environment.h"

#include <unistd.h>

#include <string_view>

namespace platform {
namespace {

std::u16string wide(std::string_view text) {
    // The `char8_t` string makes `path` read the bytes as UTF-8.
    const std::u8string bytes(text.begin(), text.end());
    return std::filesystem::path(bytes).u16string();
}

}  // namespace

EnvironmentEntries childEnvironment(const std::filesystem::path& temp) {
    EnvironmentEntries entries;
    const bool ownTemp = !temp.empty();
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        // The first equals sign splits the entry: "A=b=c" gives the name "A" and the value "b=c".
        const size_t equals = text.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        const std::string_view name = text.substr(0, equals);
        // Skipped here and added after the loop, so each name appears once.
        if (ownTemp && (name == "TEMP" || name == "TMP")) continue;
        entries.emplace_back(wide(name), wide(text.substr(equals + 1)));
    }
    if (ownTemp) {
        entries.emplace_back(u"TEMP", temp.u16string());
        entries.emplace_back(u"TMP", temp.u16string());
    }
    return entries;
}

}  // namespace platform
