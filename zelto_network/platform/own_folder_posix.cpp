#include "platform/own_folder.h"

#include "platform/folder_rights.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

std::string failure(const std::string& what) { return what + ": " + std::strerror(errno); }

// The running account stands for the administrators, root for SYSTEM.
std::string refusalOf(const struct stat& status) {
    if (!S_ISDIR(status.st_mode)) return "it is no folder";
    if (status.st_uid != geteuid() && status.st_uid != 0) return "another account owns it";
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "others can write to it";
    return {};
}

// The level `name` below `parent`, opened without following a link; -1 and errno else.
int openLevel(int parent, const char* name) {
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Moves what lies at `name` out of the way, to the first free "<name>.set-aside-<n>".
std::string setAside(int parent, const std::string& name, std::string& movedTo) {
    for (int n = 1; n < 100; ++n) {
        const std::string target = name + ".set-aside-" + std::to_string(n);
        struct stat existing {};
        if (::fstatat(parent, target.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) continue;
        if (::renameat(parent, name.c_str(), parent, target.c_str()) != 0)
            return failure("it cannot be set aside");
        movedTo = target;
        return {};
    }
    return "it cannot be set aside: every name beside it is taken";
}

}  // namespace

OwnFolder openOwnFolder(const std::filesystem::path& base,
                        const std::vector<std::filesystem::path>& levels) {
    OwnFolder folder;
    int parent = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        folder.error = failure(base.string() + " cannot be opened");
        return folder;
    }
    folder.levels.emplace_back(parent);
    std::filesystem::path at = base;
    for (const std::filesystem::path& level : levels) {
        const std::string name = level.string();
        at /= level;
        int descriptor = openLevel(parent, name.c_str());
        std::string why;
        if (descriptor < 0 && errno != ENOENT) why = failure("it cannot be opened as a folder");
        struct stat status {};
        if (descriptor >= 0) {
            why = ::fstat(descriptor, &status) != 0 ? failure("it cannot be read")
                                                    : refusalOf(status);
            if (!why.empty()) ::close(descriptor);
        }
        if (!why.empty()) {
            std::string movedTo;
            const std::string moved = setAside(parent, name, movedTo);
            if (!moved.empty()) {
                folder.error = at.string() + " is refused (" + why + ") and " + moved;
                return folder;
            }
            folder.setAside.push_back((at.parent_path() / movedTo).string() + " (" + why + ")");
        }
        if (descriptor < 0 || !why.empty()) {
            if (::mkdirat(parent, name.c_str(), 0700) != 0) {
                folder.error = failure(at.string() + " cannot be made");
                return folder;
            }
            descriptor = openLevel(parent, name.c_str());
            why = descriptor < 0                      ? failure("it cannot be opened")
                  : ::fstat(descriptor, &status) != 0 ? failure("it cannot be read")
                                                      : refusalOf(status);
            if (!why.empty()) {
                if (descriptor >= 0) ::close(descriptor);
                folder.error = at.string() + " was made but is refused (" + why + ")";
                return folder;
            }
        }
        folder.levels.emplace_back(descriptor);
        parent = descriptor;
    }
    folder.path = at;
    return folder;
}

}  // namespace platform
