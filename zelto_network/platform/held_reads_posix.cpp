/*
 * Walks and reads a folder tree through descriptors. openFolderToList starts at "/" and goes down
 * one level at a time with openFolderBelow; listings, files and subfolders are then reached
 * through the hold of their folder. Opens below the root refuse a link, so an entry swapped
 * between two steps makes the open fail instead of leading elsewhere. A failed open returns a Held
 * without an open hold, with the reason in `error` and `missing` telling whether the entry was
 * absent.
 */
#include "platform/held_reads.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

Held noHold(const std::string& why) { return Held{NativeHold(), why}; }

std::string readFailure(const std::string& what) { return what + ": " + std::strerror(errno); }

int heldDescriptor(const NativeHold& hold) { return static_cast<int>(hold.native()); }

// Why the entry `name` below `parent` could not be opened: a link says so.
std::string entryOpenFailure(int parent, const std::string& name, const char* what) {
    // The fstatat call may overwrite errno, so the reason of the failed open is kept and put back
    // for readFailure. This second look only words the message; the open has already failed.
    const int opened = errno;
    struct stat entry {};
    if (::fstatat(parent, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode))
        return name + " is a link";
    errno = opened;
    return readFailure(name + " cannot be opened as " + what);
}

}  // namespace

Held openFolderToList(const std::filesystem::path& folder) {
    if (!folder.is_absolute()) return noHold(folder.string() + " is no absolute path");
    const int root = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return noHold(readFailure("/ cannot be opened"));
    Held held{NativeHold(root), {}};
    // Normalising resolves "." and ".." in the text first, since openFolderBelow refuses both:
    // /srv/x/../data is walked as srv, then data.
    for (const std::filesystem::path& level : folder.lexically_normal().relative_path()) {
        // A trailing slash gives an empty last element, which names no level.
        if (level.empty()) continue;
        Held below = openFolderBelow(held.hold, level);
        if (!below.hold.isOpen()) {
            below.error = folder.string() + ": " + below.error;
            return below;
        }
        held = std::move(below);
    }
    return held;
}

Held openFolderBelow(const NativeHold& parent, const std::filesystem::path& name) {
    const std::string text = name.string();
    // O_NOFOLLOW covers only the last component, so a name with a slash could pass through a link
    // on its way, and ".." would climb out of the parent.
    if (text.empty() || text == "." || text == ".." || text.find('/') != std::string::npos)
        return noHold(text + " names no entry of its own");
    const int descriptor = ::openat(heldDescriptor(parent), text.c_str(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        // Read before entryOpenFailure, whose own calls may leave a different errno.
        const bool missing = errno == ENOENT;
        Held none = noHold(entryOpenFailure(heldDescriptor(parent), text, "a folder"));
        none.missing = missing;
        return none;
    }
    return Held{NativeHold(descriptor), {}};
}

Held openFileBelow(const NativeHold& parent, const std::filesystem::path& name,
                   std::uint64_t& size) {
    const std::string text = name.string();
    if (text.empty() || text == "." || text == ".." || text.find('/') != std::string::npos)
        return noHold(text + " names no entry of its own");
    // Non-blocking, so that a pipe in a file's place cannot hold the open up.
    const int descriptor = ::openat(heldDescriptor(parent), text.c_str(),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        const bool missing = errno == ENOENT;
        Held none = noHold(entryOpenFailure(heldDescriptor(parent), text, "a file"));
        none.missing = missing;
        return none;
    }
    NativeHold hold(descriptor);
    struct stat status {};
    // Type and size come from the open descriptor, not from the name, so they describe the very
    // file that is read later.
    if (::fstat(descriptor, &status) != 0) return noHold(readFailure(text + " cannot be read"));
    if (!S_ISREG(status.st_mode)) return noHold(text + " is no plain file");
    // O_NONBLOCK served the open only; now that the entry is known to be a regular file, it is
    // taken off again for the reads.
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0) ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    size = static_cast<std::uint64_t>(status.st_size);
    return Held{std::move(hold), {}};
}

// Appends to `entries` without clearing it. When an error is returned, the entries read before it
// remain there, so the list must not be taken as whole.
std::string listFolder(const NativeHold& folder, std::vector<Listed>& entries) {
    // A descriptor of its own for the listing, which closedir closes.
    const int listing = ::fcntl(heldDescriptor(folder), F_DUPFD_CLOEXEC, 0);
    if (listing < 0) return readFailure("the folder cannot be listed");
    // The duplicate shares its read position with the folder's own descriptor, hence the rewind
    // below: without it a second listing of the same hold would start where the first one ended.
    DIR* directory = ::fdopendir(listing);
    if (!directory) {
        ::close(listing);
        return readFailure("the folder cannot be listed");
    }
    ::rewinddir(directory);
    std::string error;
    // readdir returns null both at the end and on failure, and only errno tells the two apart, so
    // it is zero before each call.
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        Listed listed;
        listed.name = name;
        struct stat status {};
        if (::fstatat(heldDescriptor(folder), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            // Gone since it was listed: not there.
            if (errno == ENOENT) {
                errno = 0;
                continue;
            }
            error = readFailure(name + " cannot be read");
            break;
        }
        // A pipe, socket or device matches none of these tests and keeps the default kind `other`,
        // with size 0.
        if (S_ISLNK(status.st_mode))
            listed.kind = ListedKind::link;
        else if (S_ISDIR(status.st_mode))
            listed.kind = ListedKind::folder;
        else if (S_ISREG(status.st_mode)) {
            listed.kind = ListedKind::file;
            listed.size = static_cast<std::uint64_t>(status.st_size);
        }
        entries.push_back(std::move(listed));
        errno = 0;
    }
    if (error.empty() && errno != 0) error = readFailure("the folder cannot be listed to its end");
    ::closedir(directory);
    return error;
}

long long readSome(const NativeHold& file, char* buffer, std::size_t capacity) {
    for (;;) {
        // A read interrupted by a signal is repeated. A short count is passed on as it is, so a
        // caller who wants the whole file reads until 0.
        const ssize_t read = ::read(heldDescriptor(file), buffer, capacity);
        if (read >= 0 || errno != EINTR) return read;
    }
}

}  // namespace platform
