#pragma once

// The elevated client's one folder for what it writes, runs and loads, made or accepted
// level by level from a known folder down, each level through a handle of the one above
// and held for the run, so that no level can be renamed, replaced or re-pointed while the
// client uses it. Standard library only, so that the Windows implementation compiles with
// nothing but the Win32 headers.

#include "platform/program_hold.h"

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

struct OwnFolder {
    std::filesystem::path path;         // empty when the folder could not be had
    std::vector<NativeHold> levels;     // every level, held open for the run
    std::vector<std::string> setAside;  // what lay in a level's place and was moved away (UTF-8)
    std::string error;                  // why there is no folder
};

// `base` / `levels`…, each level accepted only when it is a plain folder (no link or
// reparse point) that only administrators can change: Windows: owned by Administrators,
// SYSTEM or TrustedInstaller and writable by no one else; POSIX: owned by the running
// account (or root) and writable by neither group nor others. Anything else in a level's
// place (a level a standard user made first, whatever rights it gave itself, a link, a
// file) is renamed beside it ("<name>.set-aside-<random>", left as it is) and the level made
// afresh, so that the client starts whatever was there: Windows opens the entry through the
// level above with DELETE alone (an administrator's right through the parent) and renames it
// through that handle, and only when that is refused enables its backup and restore
// privileges for that one step; Windows with a protected DACL (Administrators and SYSTEM full
// control and no one else, nothing inherited), POSIX owner-only (0700). A level accepted
// that let others in gets the same rights, which reach what it holds. Fails closed: a level
// that can be neither accepted nor set aside and made gives no folder.
OwnFolder openOwnFolder(const std::filesystem::path& base,
                        const std::vector<std::filesystem::path>& levels);

}  // namespace platform
