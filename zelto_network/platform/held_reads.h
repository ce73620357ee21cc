#pragma once

// Reading a tree that a user controls (an earlier version's folder, a storage folder to
// move) from the elevated client without following anything put in it: every folder and file
// is opened relative to the handle of the folder above it, never through a link (on Windows
// never through any reparse point: a junction, a mount point, a symbolic link), and a folder
// is listed through its own open handle, so that an entry swapped for a link between a check
// and a use leads nowhere. Standard library only, so that the Windows implementation
// compiles with nothing but the Win32 headers.

#include "platform/program_hold.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

enum class ListedKind { folder, file, link, other };

struct Listed {
    std::filesystem::path name;  // in its folder
    ListedKind kind = ListedKind::other;
    std::uint64_t size = 0;  // of a file, as listed
};

// The absolute `folder` opened to read, from its root down, every level through the one
// above and refused when it is a link or no folder. A hold, or why there is none (UTF-8;
// `missing` when a level is not there).
Held openFolderToList(const std::filesystem::path& folder);

// The folder `name` below the open folder `parent`, opened through it; refused when the
// entry is a link or no folder.
Held openFolderBelow(const NativeHold& parent, const std::filesystem::path& name);

// The file `name` below the open folder `parent`, opened through it to be read; refused when
// the entry is a link or no plain file. `size` is its size then.
Held openFileBelow(const NativeHold& parent, const std::filesystem::path& name,
                   std::uint64_t& size);

// What the open folder holds, listed through its handle ("." and ".." left out). Empty, or
// why the list is not whole.
std::string listFolder(const NativeHold& folder, std::vector<Listed>& entries);

// Up to `capacity` bytes of the open file into `buffer`: how many (0 at its end), or -1.
long long readSome(const NativeHold& file, char* buffer, std::size_t capacity);

}  // namespace platform
