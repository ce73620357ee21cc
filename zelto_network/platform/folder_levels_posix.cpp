/*
 * Judges a level by its owner and mode bits, opens it relative to its parent's descriptor and
 * narrows its rights by descriptor, so that a path swapped meanwhile does not redirect the change.
 */
#include "platform/folder_levels_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::folder_levels {

std::string failure(const std::string& what) { return what + ": " + std::strerror(errno); }

// The running account stands for the administrators, root for SYSTEM.
std::string refusalOf(const struct stat& status) {
    if (!S_ISDIR(status.st_mode)) return "it is no folder";
    if (status.st_uid != geteuid() && status.st_uid != 0) return "another account owns it";
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "others can write to it";
    return {};
}

std::string keepToOwner(int descriptor, const struct stat& status) {
    // Mode 0750 has group bits set and becomes 0700; a folder already at 0700 is left without a
    // call.
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) == 0) return {};
    if (::fchmod(descriptor, status.st_mode & S_IRWXU) != 0)
        return failure("its rights cannot be set");
    return {};
}

int openLevel(int parent, const char* name) {
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace platform::folder_levels
