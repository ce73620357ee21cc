#include "platform/own_folder.h"

#include "platform/utf8_text_win.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string errorText(const std::string& what, DWORD code) {
    return what + " (error " + std::to_string(code) + ")";
}

// The level itself, never what a reparse point in its place leads to; without delete
// sharing, so that it cannot be renamed or removed while held; DELETE to set it aside.
HANDLE openLevel(const fs::path& path) {
    return CreateFileW(path.c_str(),
                       READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | DELETE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

std::string linkOrFileRefusal(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information))
        return errorText("it cannot be read", GetLastError());
    if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return "it is a link";
    if (!(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return "it is no folder";
    return {};
}

std::string refusalOf(HANDLE handle) {
    const std::string why = linkOrFileRefusal(handle);
    if (!why.empty()) return why;
    return changeableThroughHandle(reinterpret_cast<std::intptr_t>(handle), "it");
}

// Renames the open entry to the first free "<name>.set-aside-<n>" beside it, through its
// own handle.
std::string setAside(HANDLE handle, const fs::path& path, fs::path& movedTo) {
    for (int n = 1; n < 100; ++n) {
        const fs::path target =
            path.parent_path() / (path.filename().wstring() + L".set-aside-" + std::to_wstring(n));
        const std::wstring name = target.wstring();
        std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
        auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        rename->ReplaceIfExists = FALSE;
        rename->RootDirectory = nullptr;
        rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
        std::copy(name.begin(), name.end(), rename->FileName);
        if (SetFileInformationByHandle(handle, FileRenameInfo, rename,
                                       static_cast<DWORD>(buffer.size()))) {
            movedTo = target;
            return {};
        }
        const DWORD code = GetLastError();
        if (code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS)
            return errorText("it cannot be set aside", code);
    }
    return "it cannot be set aside: every name beside it is taken";
}

// Administrators and SYSTEM full control, Users read and execute; protected (P): nothing
// inherited from above; every entry inherited below (OICI).
constexpr const wchar_t* kProtected =
    L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";

std::string makeLevel(const fs::path& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kProtected, SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return errorText("its rights cannot be formed", GetLastError());
    // Made with its rights, so that nothing lands in it before them; then set once more
    // through its own handle, since the owner a creation asks for need not be the one it
    // gets (the creator's own account may be kept).
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    std::string error;
    if (!CreateDirectoryW(path.c_str(), &attributes))
        error = errorText("it cannot be made", GetLastError());
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (error.empty()) {
        handle =
            CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            error = errorText("it cannot be opened", GetLastError());
    }
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    if (error.empty() && GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) &&
        GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) {
        const DWORD status =
            SetSecurityInfo(handle, SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                PROTECTED_DACL_SECURITY_INFORMATION,
                            owner, nullptr, dacl, nullptr);
        if (status != ERROR_SUCCESS) error = errorText("its rights cannot be set", status);
    } else if (error.empty()) {
        error = errorText("its rights cannot be read", GetLastError());
    }
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    LocalFree(descriptor);
    return error;
}

}  // namespace

OwnFolder openOwnFolder(const fs::path& base, const std::vector<fs::path>& levels) {
    OwnFolder folder;
    // The known folder itself is the system's; held so that it stays while the levels are.
    const HANDLE top = CreateFileW(base.c_str(), READ_CONTROL | FILE_LIST_DIRECTORY,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (top == INVALID_HANDLE_VALUE) {
        folder.error = errorText(utf8(base.wstring()) + " cannot be opened", GetLastError());
        return folder;
    }
    folder.levels.emplace_back(reinterpret_cast<std::intptr_t>(top));
    fs::path at = base;
    for (const fs::path& level : levels) {
        at /= level;
        const std::string where = utf8(at.wstring());
        HANDLE handle = openLevel(at);
        std::string why;
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            // Something that cannot be opened cannot be set aside either: fail closed.
            if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
                folder.error = where + " is refused: " + errorText("it cannot be opened", code);
                return folder;
            }
        } else {
            why = refusalOf(handle);
            if (!why.empty()) {
                fs::path movedTo;
                const std::string moved = setAside(handle, at, movedTo);
                CloseHandle(handle);
                handle = INVALID_HANDLE_VALUE;
                if (!moved.empty()) {
                    folder.error = where + " is refused (" + why + ") and " + moved;
                    return folder;
                }
                folder.setAside.push_back(utf8(movedTo.wstring()) + " (" + why + ")");
            }
        }
        if (handle == INVALID_HANDLE_VALUE) {
            const std::string made = makeLevel(at);
            if (!made.empty()) {
                folder.error = where + ": " + made;
                return folder;
            }
            // Made here with its rights: no one else can have replaced it since (the level
            // above lets no one but administrators remove what it holds), so it is checked
            // for a plain folder, not read back for its owner.
            handle = openLevel(at);
            why = handle == INVALID_HANDLE_VALUE ? errorText("it cannot be opened", GetLastError())
                                                 : linkOrFileRefusal(handle);
            if (!why.empty()) {
                if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
                folder.error = where + " was made but is refused (" + why + ")";
                return folder;
            }
        }
        folder.levels.emplace_back(reinterpret_cast<std::intptr_t>(handle));
    }
    folder.path = at;
    return folder;
}

}  // namespace platform
