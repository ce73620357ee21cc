/*
 * Looks at the entry itself, with lstat or an open that does not follow links, so that a link is
 * told apart from what it points to.
 */
#include "platform/file_links.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

EntryKind entryKind(const std::filesystem::path& path) {
    struct stat status {};
    // ENOTDIR counts as missing too: when a is a file, nothing can exist at a/b. Other errors,
    // such as a denied search, give unreadable.
    if (::lstat(path.c_str(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? EntryKind::missing : EntryKind::unreadable;
    return S_ISLNK(status.st_mode) ? EntryKind::link : EntryKind::plain;
}

bool removeLink(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return false;
    return ::unlink(path.c_str()) == 0;
}

bool isPlainFolder(const std::filesystem::path& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return false;
    struct stat status {};
    const bool folder = ::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode);
    ::close(descriptor);
    return folder;
}

}  // namespace platform
