#pragma once

// The storage node's folder where the user put it. The elevated client, and the library in
// it, write there and delete there, so no level of its path may be renamed, replaced or
// re-pointed while they do: every level from the drive's root down is opened through the
// handle of the level above, never through a link, and held for as long as the folder is
// used; the folder itself is one only administrators can change, made by the client with
// the protected rights of its own folder. Standard library only, so that the Windows
// implementation compiles with nothing but the Win32 headers.

#include "platform/program_hold.h"

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

struct StorageFolder {
    std::filesystem::path path;      // empty when the folder could not be had
    std::vector<NativeHold> levels;  // the root, every level below it and the folder, held
    // The folder's volume and file number ("<volume>-<file>", hexadecimal): the same folder
    // gives the same text for as long as it exists, another folder at its path another one.
    std::string identity;
    bool made = false;  // made by this opening
    std::string error;  // why there is no folder (UTF-8)
};

// Opens the absolute `folder` from its root down. Every level is a plain folder (no link,
// junction or mount point), opened through the level above and held without delete
// sharing, so that it cannot be renamed or removed while held. The folder itself is
// accepted only when only administrators can change it: Windows: owned by Administrators,
// SYSTEM or TrustedInstaller and writable by no one else; POSIX: owned by the running
// account or root and writable by neither group nor others. With `make`, a missing folder
// (its parent there) is made through its parent's handle with the protected rights of the
// client's own folder (Windows: Administrators and SYSTEM full control and no one else,
// nothing inherited; POSIX: 0700). A folder found in place keeps its rights (see
// `keepToAdministrators`). Fails closed: nothing is set aside, and a level that cannot be
// opened or accepted gives no folder.
StorageFolder openStorageFolder(const std::filesystem::path& folder, bool make);

// Gives the held folder the protected rights of a folder the client makes when its own let
// others in (a folder an earlier version made let Users read it), so that nothing in it
// stays readable by other users: on Windows the DACL, set through the folder's hold, reaches
// what it holds; POSIX: its group's and others' rights go. Only for a folder the client made
// (the shipped one, or one a migration recorded): any other keeps its rights. Empty, or why
// not.
std::string keepToAdministrators(const StorageFolder& held);

// Removes the folder `held` was opened on through its parent's hold, after checking that
// the entry there is still the held folder (its identity), and lets every hold go (Windows:
// the folder's own hold asks no DELETE, which would keep other programs' opens without
// delete sharing out, so it is opened once more, with DELETE, through its parent's handle).
// The folder must be empty by then. Empty, or why it failed.
std::string removeHeldFolder(StorageFolder& held);

}  // namespace platform
