#pragma once

// Platform seam of start at login: the entry that makes the desktop start the GUI
// when the user logs in. Standard C++ only, so that the Win32 twin builds without Qt.
// startup_entry_win32.cpp: the shortcut "Kestrovan.lnk" in the user's Startup
// folder, made through the shell-link object; startup_entry_posix.cpp: an XDG
// autostart entry "kestrovan.desktop".

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrovan::platform {

// Where the entry lives: on Windows "Kestrovan.lnk" in the user's Startup known folder
// (FOLDERID_Startup); elsewhere $XDG_CONFIG_HOME (else ~/.config) followed by
// "/autostart/kestrovan.desktop". Empty when the folder cannot be told.
std::filesystem::path startupEntryPath();

// Makes (or overwrites) the entry at `entry` so that it starts `target`. An empty
// text on success, else the system's reason. A save that fails silently shows as a
// missing entry afterwards.
std::string writeStartupEntry(const std::filesystem::path& target,
                              const std::filesystem::path& entry);

// The running executable's full path; empty when the platform cannot tell.
std::filesystem::path runningExecutable();

// The failure text of one step of writing the Windows shortcut ("Setting the shortcut's
// target", "Saving the shortcut") from its result code and the system's description of
// it; empty for a success code (not negative). A refused step is an error of the switch,
// not a silent "off".
inline std::string shortcutStepFailure(std::string_view step, long code,
                                       std::string_view description) {
    if (code >= 0) return {};
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code) & 0xFFFFFFFFUL);
    return std::string(step) + " failed: " + std::string(description) + " (" + hex + ")";
}

}  // namespace kestrovan::platform
