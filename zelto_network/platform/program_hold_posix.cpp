#include "platform/program_hold.h"

#include "platform/folder_rights.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

// The owner and mode bits as the rule reads a DACL: the running account stands for the
// administrators, root for SYSTEM, and a group or other write bit for a changing right
// held by someone else.
ObjectSecurity securityOf(const struct stat& status) {
    ObjectSecurity security;
    security.owner = status.st_uid == 0           ? Trustee::system
                     : status.st_uid == geteuid() ? Trustee::administrators
                                                  : Trustee::other;
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        security.entries.push_back({Trustee::other, true, access_right::writeData, false});
    return security;
}

std::string checkPath(const fs::path& path, const std::string& what) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return what + " cannot be read: " + std::strerror(errno);
    if (S_ISLNK(status.st_mode)) return what + " is a link";
    return changeableBy(securityOf(status), what);
}

Held refused(std::string why) { return Held{NativeHold(), std::move(why)}; }

// As wide text, decoded as UTF-8 (path::wstring would use the C locale and throw on a
// name outside ASCII).
std::wstring wide(const fs::path& path) {
    const std::u32string text = path.u32string();
    return std::wstring(text.begin(), text.end());
}

}  // namespace

NativeHold::~NativeHold() {
    if (isOpen()) ::close(static_cast<int>(m_native));
}

NativeHold& NativeHold::operator=(NativeHold&& other) noexcept {
    if (this != &other) {
        if (isOpen()) ::close(static_cast<int>(m_native));
        m_native = other.m_native;
        other.m_native = kNone;
    }
    return *this;
}

std::string restrictFolder(const fs::path& folder) {
    std::error_code failure;
    fs::create_directories(folder, failure);
    if (failure) return "the folder cannot be created: " + failure.message();
    fs::permissions(folder, fs::perms::group_all | fs::perms::others_all, fs::perm_options::remove,
                    failure);
    return failure ? "the folder's rights cannot be set: " + failure.message() : std::string();
}

Cleared removeUntrustedEntries(const fs::path& folder) {
    Cleared cleared;
    const auto failed = [&cleared](const std::string& why) {
        if (cleared.error.empty()) cleared.error = why;
    };
    std::vector<fs::path> pending{folder};
    while (!pending.empty()) {
        const fs::path current = pending.back();
        pending.pop_back();
        std::error_code failure;
        fs::directory_iterator entries(current, failure);
        for (; !failure && entries != fs::directory_iterator(); entries.increment(failure)) {
            const fs::path path = entries->path();
            struct stat status {};
            if (::lstat(path.c_str(), &status) != 0) {
                if (errno != ENOENT)
                    failed(path.string() + " cannot be read: " + std::strerror(errno));
                continue;
            }
            if (S_ISLNK(status.st_mode)) continue;
            if (!changeableBy(securityOf(status), "the entry").empty()) {
                std::error_code removal;
                // remove_all removes a link below as a link, never what it points to.
                fs::remove_all(path, removal);
                if (removal)
                    failed(path.string() + " cannot be removed: " + removal.message());
                else
                    cleared.removed.push_back(path.string());
            } else if (S_ISDIR(status.st_mode)) {
                pending.push_back(path);
            }
        }
        if (failure)
            failed(current.string() + " cannot be listed to its end: " + failure.message());
    }
    return cleared;
}

Held holdFolder(const fs::path& folder) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return refused("the folder cannot be opened: " + std::string(std::strerror(errno)));
    NativeHold hold(descriptor);
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) return refused("the folder cannot be read");
    const std::string why = changeableBy(securityOf(status), "the folder");
    if (!why.empty()) return refused(why);
    return Held{std::move(hold), {}};
}

// Here a program may be a link (the stand-ins are links to one multi-call program): the
// link must lie in the trusted folder, whose rights keep it as it is, and the file it
// leads to must be changeable by no one else.
Held holdProgram(const fs::path& program, const fs::path& root) {
    std::error_code failure;
    const fs::path base = fs::canonical(root, failure);
    if (failure) return refused("the program's trusted folder is missing");
    const fs::path folder = fs::canonical(program.parent_path(), failure);
    if (failure) return refused("the program is missing");
    if (!liesInside(wide(folder), wide(base), false))
        return refused("the program lies outside its trusted folder");
    const int descriptor = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return refused(errno == ENOENT
                           ? "the program is missing"
                           : "the program cannot be opened: " + std::string(std::strerror(errno)));
    }
    NativeHold hold(descriptor);
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        return refused("the program is missing");
    std::string why = changeableBy(securityOf(status), "the program");
    if (!why.empty()) return refused(why);
    for (fs::path at = folder;; at = at.parent_path()) {
        why = checkPath(at, at == base ? "the program's trusted folder" : "the program's folder");
        if (!why.empty()) return refused(why);
        if (at == base || at == at.parent_path()) break;
    }
    return Held{std::move(hold), {}};
}

}  // namespace platform
