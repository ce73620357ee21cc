/*
 * Walks an absolute path from "/" downwards, opening each level relative to the descriptor of the
 * one above and keeping all of them in `levels`. The order of that vector carries the meaning: the
 * last hold is the folder itself and the one before it is its parent. Tightening the rights works
 * on the last hold, while removal goes through the parent's and compares the entry there with the
 * identity recorded at opening.
 */
#include "platform/storage_folder.h"

#include "platform/folder_levels_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform {
namespace {

// Device and inode number in hexadecimal: device 2049 and inode 255 give "801-ff". Two 64-bit
// numbers need at most 16 digits each, so the buffer has room to spare.
std::string identityOf(const struct stat& status) {
    char text[64];
    std::snprintf(text, sizeof text, "%llx-%llx", static_cast<unsigned long long>(status.st_dev),
                  static_cast<unsigned long long>(status.st_ino));
    return text;
}

// Why `name` below `parent` could not be opened as a plain folder, errno still that of the
// open: a link says so, whatever the open reported for it.
std::string openFailure(int parent, const std::string& name) {
    // The probe below may overwrite errno, so the open's value is kept and put back before the
    // message is built.
    const int opened = errno;
    struct stat entry {};
    if (::fstatat(parent, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode))
        return "it is a link";
    errno = opened;
    return folder_levels::failure("it cannot be opened as a folder");
}

StorageFolder refused(const std::filesystem::path& at, const std::string& why) {
    StorageFolder none;
    none.error = at.string() + " is refused (" + why + ")";
    return none;
}

}  // namespace

StorageFolder openStorageFolder(const std::filesystem::path& folder, bool make) {
    if (!folder.is_absolute()) return refused(folder, "the path is not absolute");
    const std::filesystem::path normal = folder.lexically_normal();
    std::vector<std::string> names;
    // Normalising works on the text alone: "/srv/x/../store/" yields "srv" and "store". The
    // trailing slash leaves an empty last element, which is skipped.
    for (const std::filesystem::path& level : normal.relative_path())
        if (!level.empty()) names.push_back(level.string());
    if (names.empty()) return refused(normal, "it is a root folder");

    std::vector<NativeHold> levels;
    const int root = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return refused("/", folder_levels::failure("it cannot be opened"));
    levels.emplace_back(root);
    std::filesystem::path at = "/";
    // Refilled at each level, so after the loop it describes the folder itself; the rights check
    // and the identity rely on that. `names` is not empty here, so it has been filled at least
    // once.
    struct stat status {};
    bool made = false;
    for (std::size_t index = 0; index < names.size(); ++index) {
        const int parent = static_cast<int>(levels.back().native());
        const std::string& name = names[index];
        at /= name;
        int descriptor = folder_levels::openLevel(parent, name.c_str());
        // Only the last level may be made, and only when it is missing; a missing level further
        // up, or any other failure, ends in a refusal.
        if (descriptor < 0 && make && errno == ENOENT && index + 1 == names.size()) {
            if (::mkdirat(parent, name.c_str(), 0700) != 0)
                return refused(at, folder_levels::failure("it cannot be made"));
            made = true;
            // mkdirat gives no descriptor, so the new folder is opened the same way as one found
            // in place and passes the same checks.
            descriptor = folder_levels::openLevel(parent, name.c_str());
        }
        if (descriptor < 0) return refused(at, openFailure(parent, name));
        // Handed to a hold before the checks, so a refusal below lets it go together with the
        // levels above.
        levels.emplace_back(descriptor);
        if (::fstat(descriptor, &status) != 0)
            return refused(at, folder_levels::failure("it cannot be read"));
        if (!S_ISDIR(status.st_mode)) return refused(at, "it is no folder");
    }
    // The levels above need only be plain folders: holding them keeps the path in place.
    if (const std::string why = folder_levels::refusalOf(status); !why.empty())
        return refused(at, why);
    StorageFolder opened;
    opened.path = at;
    opened.levels = std::move(levels);
    opened.identity = identityOf(status);
    opened.made = made;
    return opened;
}

std::string keepToAdministrators(const StorageFolder& held) {
    if (held.path.empty() || held.levels.empty()) return "no folder is held";
    const int descriptor = static_cast<int>(held.levels.back().native());
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) return folder_levels::failure("it cannot be read");
    return folder_levels::keepToOwner(descriptor, status);
}

std::string removeHeldFolder(StorageFolder& held) {
    // The holds go whatever the outcome, as they would with the folder.
    std::vector<NativeHold> levels = std::move(held.levels);
    held.levels.clear();
    // Two holds are the least that works: the folder and the parent it is removed through. After
    // any call `held.levels` is empty, so a second call ends here.
    if (held.path.empty() || levels.size() < 2) return "no folder is held";
    const int parent = static_cast<int>(levels[levels.size() - 2].native());
    const std::string name = held.path.filename().string();
    struct stat entry {};
    // The entry is read without following a link, so a link put at this name fails the folder
    // test. The folder's own descriptor is still open in `levels`, which keeps its inode number
    // from being reused meanwhile.
    if (::fstatat(parent, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return folder_levels::failure(held.path.string() + " cannot be read");
    if (!S_ISDIR(entry.st_mode) || identityOf(entry) != held.identity)
        return held.path.string() + " is no longer the folder that was held";
    // AT_REMOVEDIR removes an empty folder only; one with entries left in it is reported as a
    // failure.
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0)
        return folder_levels::failure(held.path.string() + " cannot be removed");
    return {};
}

}  // namespace platform
