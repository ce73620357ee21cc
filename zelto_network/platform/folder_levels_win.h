#pragma once

// The levels of a folder the elevated client opens from a known place down and holds: each
// opened as itself (never through a reparse point in its place), checked through its own
// handle, and made with the rights only administrators can change. Shared by the client's
// own folder and the storage folder. Windows only; Win32 and the standard library.

#include <windows.h>

#include <winternl.h>

#include <filesystem>
#include <string>

namespace platform::folder_levels {

std::string errorText(const std::string& what, DWORD code);

// Enough to walk through a level and read what the checks read. A level held is shared
// for reading and writing but not deleting, so that it cannot be renamed or removed; it
// asks no DELETE itself, so that other programs' opens without delete sharing still work.
constexpr ACCESS_MASK kLevelAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;

struct Opened {
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_SUCCESS;  // why there is no handle
};

// The entry `name` below the open folder `parent`, reached through that handle alone and
// opened as itself: a reparse point in its place is opened, never followed. `access` is
// added to kLevelAccess.
Opened openBelow(HANDLE parent, const std::wstring& name, ACCESS_MASK access);

// The entry `name` below `parent` with the right to delete or rename it and nothing else
// (an administrator has it through the parent whatever the entry's own DACL says), never
// followed when it is a reparse point, shared fully.
Opened openToSetAside(HANDLE parent, const std::wstring& name);

// The folder `name` below `parent` opened to be removed (DELETE and its attributes), never
// followed when it is a reparse point, shared fully.
Opened openToRemove(HANDLE parent, const std::wstring& name);

// Why the open entry is no plain folder (a link or a file), or empty.
std::string linkOrFileRefusal(HANDLE handle);

// Why the open entry is no plain folder that only administrators can change, or empty.
std::string refusalOf(HANDLE handle);

// Gives the open folder the protected rights (below) through its own handle when its DACL
// lets anyone but Administrators and SYSTEM in (a folder an earlier version made let Users
// read it), so that nothing in it stays readable by other users: what it holds inherits
// them. Its owner stays. `handle` needs WRITE_DAC. Empty, or why not.
std::string keepToAdministrators(HANDLE handle);

// Makes the folder `name` below the open folder `parent`, through that handle, with the
// protected rights from its first moment (Administrators and SYSTEM full control and no one
// else, nothing inherited from above, everything below inheriting it), then
// gives it them once more through its own handle, since the owner a creation asks for need
// not be the one it gets. Its handle, like any level's, carries no DELETE (a level held so
// keeps no other program's open out); `why` says why there is none.
Opened makeBelow(HANDLE parent, const std::wstring& name, std::string& why);

}  // namespace platform::folder_levels
