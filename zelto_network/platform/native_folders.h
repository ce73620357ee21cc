#pragma once

// Per-user folders as the operating system names them. Standard library only, so
// that the Windows implementation compiles with nothing but the Win32 headers.

#include <filesystem>
#include <optional>

namespace platform {

// The folder where programs keep their per-user data (Windows: the roaming
// application-data folder; POSIX: $XDG_DATA_HOME or ~/.local/share).
std::optional<std::filesystem::path> userDataFolder();

// Where the client keeps its own folder: Windows: the per-machine program-data folder
// (FOLDERID_ProgramData), whose levels below only administrators can write once the client
// has made them; POSIX: `userDataFolder()`, since the twin runs as the user.
std::optional<std::filesystem::path> ownDataFolder();

// The user's documents folder.
std::optional<std::filesystem::path> documentsFolder();

}  // namespace platform
