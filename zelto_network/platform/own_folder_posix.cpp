/*
 * Walks from the base folder down, opening, checking and if need be replacing each level through
 * the descriptor of the one above. A level that is refused is renamed aside and made anew, while
 * an absent one is just made; both are then opened and checked like any other. Descriptors of
 * accepted levels pass to the result, and its path is set only when the last level has succeeded.
 */
#include "platform/own_folder.h"

#include "platform/folder_levels_posix.h"
#include "platform/set_aside_name.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// Moves what lies at `name` out of the way, to "<name>.set-aside-<random>" beside it: a name
// no one can have taken beforehand, and never one that is there already.
std::string setAside(int parent, const std::string& name, std::string& movedTo) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string target = name + setAsideSuffix();
        // RENAME_NOREPLACE makes the test for a taken name and the rename one step; only a taken
        // name is worth another suffix.
        if (::renameat2(parent, name.c_str(), parent, target.c_str(), RENAME_NOREPLACE) == 0) {
            movedTo = target;
            return {};
        }
        if (errno != EEXIST) return folder_levels::failure("it cannot be set aside");
    }
    return folder_levels::failure("it cannot be set aside");
}

}  // namespace

OwnFolder openOwnFolder(const std::filesystem::path& base,
                        const std::vector<std::filesystem::path>& levels) {
    OwnFolder folder;
    int parent = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        folder.error = folder_levels::failure(base.string() + " cannot be opened");
        return folder;
    }
    // The result owns the descriptor from here; `parent` merely borrows its number.
    folder.levels.emplace_back(parent);
    std::filesystem::path at = base;
    for (const std::filesystem::path& level : levels) {
        const std::string name = level.string();
        // Serves the messages and the final path; the levels are opened by name below `parent`.
        at /= level;
        int descriptor = folder_levels::openLevel(parent, name.c_str());
        std::string why;
        // ENOENT leaves `why` empty: nothing lies there, so there is nothing to set aside.
        if (descriptor < 0 && errno != ENOENT)
            why = folder_levels::failure("it cannot be opened as a folder");
        struct stat status {};
        if (descriptor >= 0) {
            why = ::fstat(descriptor, &status) != 0 ? folder_levels::failure("it cannot be read")
                                                    : folder_levels::refusalOf(status);
            if (why.empty()) why = folder_levels::keepToOwner(descriptor, status);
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
        // After a refusal `descriptor` still holds the number of a closed descriptor, so `why`
        // must be tested as well.
        if (descriptor < 0 || !why.empty()) {
            if (::mkdirat(parent, name.c_str(), 0700) != 0) {
                folder.error = folder_levels::failure(at.string() + " cannot be made");
                return folder;
            }
            // Checked again, since the entry opened by name need not be the folder just made.
            descriptor = folder_levels::openLevel(parent, name.c_str());
            why = descriptor < 0 ? folder_levels::failure("it cannot be opened")
                  : ::fstat(descriptor, &status) != 0 ? folder_levels::failure("it cannot be read")
                                                      : folder_levels::refusalOf(status);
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
