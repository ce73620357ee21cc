#include "platform/file_links.h"

#include "platform/long_path_win.h"

#include <windows.h>

namespace platform {

EntryKind entryKind(const std::filesystem::path& path) {
    // GetFileAttributesW reads the entry itself: a reparse point's own attributes, never
    // those of its target.
    const DWORD attributes = ::GetFileAttributesW(win32Path(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = ::GetLastError();
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? EntryKind::missing
                                                                            : EntryKind::unreadable;
    }
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryKind::link : EntryKind::plain;
}

bool removeLink(const std::filesystem::path& path) {
    const std::wstring native = win32Path(path);
    const DWORD attributes = ::GetFileAttributesW(native.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    // A read-only link refuses its removal; the flag is the link's own.
    if ((attributes & FILE_ATTRIBUTE_READONLY) &&
        !::SetFileAttributesW(native.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY)))
        return false;
    // RemoveDirectoryW and DeleteFileW act on the reparse point, not on its target.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ::RemoveDirectoryW(native.c_str()) != 0;
    return ::DeleteFileW(native.c_str()) != 0;
}

bool isPlainFolder(const std::filesystem::path& path) {
    // The entry itself, never a reparse point's target; a folder needs backup semantics.
    HANDLE handle = ::CreateFileW(
        win32Path(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool read = ::GetFileInformationByHandle(handle, &information) != 0;
    ::CloseHandle(handle);
    return read && (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace platform
