#pragma once

// Entries that lead elsewhere: on Windows every reparse point (a junction, a symbolic link,
// a mount point), here a symbolic link. A walk of the elevated client treats them as leaves:
// it never enters, copies or measures what they point to, and a delete removes the link
// itself. Standard library only, so that the Windows implementation compiles with nothing
// but the Win32 headers.

#include <filesystem>

namespace platform {

// What the entry at `path` itself is, never what it points to. `unreadable` when its
// attributes cannot be read: an error of whoever walks it, never taken for a link or a leaf.
enum class EntryKind { missing, plain, link, unreadable };
EntryKind entryKind(const std::filesystem::path& path);

// Removes the link at `path`, never what it points to: Windows removes a directory
// junction or link as a folder entry and a file link as a file. False when it failed or
// `path` is no link.
bool removeLink(const std::filesystem::path& path);

// Whether `path` is a folder and no link, read through a handle of the entry itself
// (Windows: opened with FILE_FLAG_OPEN_REPARSE_POINT, its attributes by handle; POSIX:
// opened with O_NOFOLLOW | O_DIRECTORY).
bool isPlainFolder(const std::filesystem::path& path);

}  // namespace platform
