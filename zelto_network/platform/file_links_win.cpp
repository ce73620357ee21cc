#include "platform/file_links.h"

#include <windows.h>

namespace platform {
namespace {

DWORD attributesOf(const std::filesystem::path& path) {
    // GetFileAttributesW reads the entry itself: a reparse point's own attributes, never
    // those of its target.
    return ::GetFileAttributesW(path.c_str());
}

}  // namespace

bool isLink(const std::filesystem::path& path) {
    const DWORD attributes = attributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool removeLink(const std::filesystem::path& path) {
    const DWORD attributes = attributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    // A read-only link refuses its removal; the flag is the link's own.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        ::SetFileAttributesW(path.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    // RemoveDirectoryW and DeleteFileW act on the reparse point, not on its target.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ::RemoveDirectoryW(path.c_str()) != 0;
    return ::DeleteFileW(path.c_str()) != 0;
}

bool isPlainFolder(const std::filesystem::path& path) {
    // The entry itself, never a reparse point's target; a folder needs backup semantics.
    HANDLE handle = ::CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool read = ::GetFileInformationByHandle(handle, &information) != 0;
    ::CloseHandle(handle);
    return read && (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace platform
