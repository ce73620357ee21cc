#pragma once

// What the elevated client does first, before Qt or anything else reads the process's
// environment, search order or current folder: each of them is the user's to set, and an
// elevated process that takes them loads and runs what the user chose. Standard library
// only, so that the Windows implementation compiles with nothing but the Win32 headers.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

// Whether the start removes the variable `name` from this process's environment.
// Windows: every QT_ and QSG_ variable (names compared without regard to case), since
// they choose plug-ins, platforms, styles, the GL back end and the files Qt reads.
// POSIX: the client runs as the user who set them, so only the variables that name
// folders to load plug-ins from (QT_PLUGIN_PATH, QT_QPA_PLATFORM_PLUGIN_PATH) go: Qt then
// loads its own installed plug-ins, and a choice among those (QT_QPA_PLATFORM and its
// kin, with which the demo runs on Xvfb and the tests offscreen) stays.
bool removedAtStart(std::string_view name);

// The folder of the running executable, taken from the system (not from argv[0]).
std::optional<std::filesystem::path> programFolder();

// Windows: DLLs are searched only in the program's folder and the system folder
// (SetDefaultDllDirectories, SetDllDirectoryW("") first, so neither the current folder
// nor PATH is searched); the variables of `removedAtStart` go; the current folder becomes
// the program's folder, or the system folder when that cannot be. POSIX: the variables
// go and the current folder becomes the program's folder.
void cleanStart();

// `arguments` without Qt's own options that choose code to load (-platform,
// -platformpluginpath, -platformtheme, -plugin, -style, each with its value): a command
// line is the user's to set too. The pointers are those of `arguments`.
std::vector<char*> withoutQtLoadOptions(int count, char** arguments);

}  // namespace platform
