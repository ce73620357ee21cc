/*
 * Removes the plug-in folder variables from the environment, then makes the executable's folder
 * the current one.
 */
#include "platform/clean_start.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace platform {

bool removedAtStart(std::string_view name) {
    return name == "QT_PLUGIN_PATH" || name == "QT_QPA_PLATFORM_PLUGIN_PATH";
}

std::optional<std::filesystem::path> programFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || self.empty()) return std::nullopt;
    return self.parent_path();
}

void cleanStart() {
    // Names are copied before any is removed, since `unsetenv` changes the list this loop walks.
    std::vector<std::string> names;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        if (removedAtStart(name)) names.emplace_back(name);
    }
    for (const std::string& name : names) unsetenv(name.c_str());
    if (const std::optional<std::filesystem::path> folder = programFolder()) {
        std::error_code error;
        // With an error code this call does not throw; on failure the current folder stays as it
        // was.
        std::filesystem::current_path(*folder, error);
    }
}

}  // namespace platform
