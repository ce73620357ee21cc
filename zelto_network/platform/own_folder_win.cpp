#include "platform/own_folder.h"

#include "platform/folder_levels_win.h"
#include "platform/long_path_win.h"
#include "platform/set_aside_name.h"
#include "platform/utf8_text_win.h"

#include <windows.h>

#include <winternl.h>

#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;
using namespace folder_levels;

// The privileges an administrator holds to open any entry whatever its DACL says, enabled
// for this thread alone while it lives (the thread impersonates the process's own token).
class BackupRights {
public:
    BackupRights() {
        if (!ImpersonateSelf(SecurityImpersonation)) return;
        m_impersonating = true;
        if (!OpenThreadToken(GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, TRUE,
                             &m_token))
            return;
        m_enabled = enable(L"SeTakeOwnershipPrivilege") && enable(L"SeRestorePrivilege");
    }
    ~BackupRights() {
        if (m_token) CloseHandle(m_token);
        if (m_impersonating) RevertToSelf();
    }
    BackupRights(const BackupRights&) = delete;
    BackupRights& operator=(const BackupRights&) = delete;
    bool enabled() const { return m_enabled; }

private:
    bool enable(const wchar_t* name) {
        TOKEN_PRIVILEGES privileges{};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (!LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid)) return false;
        return AdjustTokenPrivileges(m_token, FALSE, &privileges, 0, nullptr, nullptr) &&
               GetLastError() == ERROR_SUCCESS;
    }
    HANDLE m_token = nullptr;
    bool m_impersonating = false;
    bool m_enabled = false;
};

// Renames the entry `name` below `parent` to "<name>.set-aside-<random>" beside it: opened
// relative to the parent with the right to delete it alone (an administrator may delete an
// entry of a folder it controls whatever the entry's own DACL says), not followed when it is
// a link, and renamed through that handle.
std::string renameAside(HANDLE parent, const std::wstring& name, std::wstring& movedTo) {
    const Opened entry = openToSetAside(parent, name);
    if (entry.handle == INVALID_HANDLE_VALUE) return errorText("it cannot be opened", entry.error);
    DWORD code = ERROR_ALREADY_EXISTS;
    for (int attempt = 0; attempt < 3 && code == ERROR_ALREADY_EXISTS; ++attempt) {
        const std::string suffix = setAsideSuffix();  // ASCII
        const std::wstring target = name + std::wstring(suffix.begin(), suffix.end());
        std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
        auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        rename->ReplaceIfExists = FALSE;
        // The new name is relative to the parent's handle: no path is resolved again.
        rename->RootDirectory = parent;
        rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
        std::copy(target.begin(), target.end(), rename->FileName);
        // NtSetInformationFile takes a name relative to RootDirectory, which the Win32 call
        // does not accept everywhere.
        IO_STATUS_BLOCK io{};
        const NTSTATUS status = NtSetInformationFile(
            entry.handle, &io, rename, static_cast<ULONG>(buffer.size()), FileRenameInformation);
        if (status >= 0) {
            movedTo = target;
            code = ERROR_SUCCESS;
        } else {
            code = RtlNtStatusToDosError(status);
            if (code == ERROR_FILE_EXISTS) code = ERROR_ALREADY_EXISTS;
        }
    }
    CloseHandle(entry.handle);
    return code == ERROR_SUCCESS ? std::string() : errorText("it cannot be renamed", code);
}

// What a standard user made in a level's place is taken back: renamed aside with the
// administrator's rights, and only when they do not reach, with its backup and restore
// privileges for that one step.
std::string setAside(HANDLE parent, const std::wstring& name, std::wstring& movedTo) {
    const std::string first = renameAside(parent, name, movedTo);
    if (first.empty()) return {};
    const BackupRights rights;
    if (!rights.enabled()) return "it cannot be set aside: " + first;
    const std::string second = renameAside(parent, name, movedTo);
    return second.empty() ? std::string() : "it cannot be set aside: " + second;
}

}  // namespace

OwnFolder openOwnFolder(const fs::path& base, const std::vector<fs::path>& levels) {
    OwnFolder folder;
    // The known folder itself is the system's; held so that it stays while the levels are.
    const HANDLE top =
        CreateFileW(win32Path(base).c_str(), kLevelAccess, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (top == INVALID_HANDLE_VALUE) {
        folder.error = errorText(utf8(base.wstring()) + " cannot be opened", GetLastError());
        return folder;
    }
    folder.levels.emplace_back(reinterpret_cast<std::intptr_t>(top));
    HANDLE parent = top;
    fs::path at = base;
    for (const fs::path& level : levels) {
        at /= level;
        const std::string where = utf8(at.wstring());
        // Held without the right to delete it, which would keep other programs' opens
        // without delete sharing out; the hold's own sharing keeps it from being renamed.
        Opened opened = openBelow(parent, level.wstring(), WRITE_DAC);
        HANDLE handle = opened.handle;
        std::string why;
        if (handle == INVALID_HANDLE_VALUE) {
            // A level a standard user made with rights that keep the client out.
            if (opened.error != ERROR_FILE_NOT_FOUND && opened.error != ERROR_PATH_NOT_FOUND)
                why = errorText("it cannot be opened", opened.error);
        } else {
            why = refusalOf(handle);
            if (why.empty()) why = keepToAdministrators(handle);
            if (!why.empty()) {
                CloseHandle(handle);
                handle = INVALID_HANDLE_VALUE;
            }
        }
        if (!why.empty()) {
            std::wstring movedTo;
            const std::string moved = setAside(parent, level.wstring(), movedTo);
            if (!moved.empty()) {
                folder.error = where + " is refused (" + why + ") and " + moved;
                return folder;
            }
            folder.setAside.push_back(utf8((at.parent_path() / movedTo).wstring()) + " (" + why +
                                      ")");
        }
        if (handle == INVALID_HANDLE_VALUE) {
            // Made through the level above with its rights from its first moment: no one else
            // has had it, so it is not read back for its owner.
            std::string made;
            handle = makeBelow(parent, level.wstring(), made).handle;
            if (!made.empty()) {
                folder.error = where + ": " + made;
                return folder;
            }
        }
        folder.levels.emplace_back(reinterpret_cast<std::intptr_t>(handle));
        parent = handle;
    }
    folder.path = at;
    return folder;
}

}  // namespace platform
