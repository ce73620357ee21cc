/*
 * Writes the XDG autostart entry that starts a program at login, and finds the two paths this
 * takes. Both lookups return an empty path when the environment or /proc gives no answer, while
 * the write reports failure as text. Nothing is kept between calls.
 */
#include "platform/startup_entry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

namespace kestrovan::platform {

std::filesystem::path startupEntryPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path folder;
    // A variable set to nothing counts as unset: with HOME=/home/u the entry is then
    // /home/u/.config/autostart/kestrovan.desktop.
    if (config != nullptr && *config != '\0') {
        folder = config;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || *home == '\0') return {};
        folder = std::filesystem::path(home) / ".config";
    }
    return folder / "autostart" / "kestrovan.desktop";
}

std::filesystem::path runningExecutable() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

namespace {
// Exec keys quote arguments with blanks or specials in double quotes, escaping ",
// `, $ and \ inside.
std::string quotedExec(const std::string& path) {
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}
}  // namespace

std::string writeStartupEntry(const std::filesystem::path& target,
                              const std::filesystem::path& entry) {
    std::error_code error;
    // A folder that already exists is no error here.
    std::filesystem::create_directories(entry.parent_path(), error);
    if (error) return error.message();
    std::ofstream out(entry, std::ios::binary | std::ios::trunc);
    if (!out) return std::strerror(errno);
    out << "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Kestrovan\n"
           "Exec="
        << quotedExec(target.string())
        << "\n"
           "X-GNOME-Autostart-enabled=true\n";
    // Closing flushes the buffered text, so a full disk shows in the stream's state before it is
    // tested.
    out.close();
    return out ? std::string() : std::string(std::strerror(errno));
}

}  // namespace kestrovan::platform
