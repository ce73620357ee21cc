#pragma once

// The rules a level of a protected folder's path is opened and accepted by, shared by the
// client's own folder and the storage folder: each level is opened through the descriptor
// of the one above, never through a link, and the folder that is kept is one only the
// administrators (here the running account or root) can change.

#include <sys/stat.h>

#include <string>

namespace platform::folder_levels {

// `what` with the reason errno gives.
std::string failure(const std::string& what);

// Why a level with `status` is not a folder only administrators can change, or empty.
std::string refusalOf(const struct stat& status);

// Takes every right of its group and others from the open folder `descriptor` (whose
// `status` was read), so that nothing in it is readable by another account. Empty, or why
// not.
std::string keepToOwner(int descriptor, const struct stat& status);

// The level `name` below the folder `parent`, opened as a folder without following a link;
// -1 and errno else.
int openLevel(int parent, const char* name);

}  // namespace platform::folder_levels
