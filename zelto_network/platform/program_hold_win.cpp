#include "platform/program_hold.h"

#include "platform/folder_rights.h"
#include "platform/long_path_win.h"

// windows.h first: the other Win32 headers build on its definitions.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

// NT SERVICE\TrustedInstaller, which owns what Windows itself installs.
constexpr const wchar_t* kTrustedInstaller =
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

HANDLE handleOf(const NativeHold& hold) { return reinterpret_cast<HANDLE>(hold.native()); }

NativeHold holdOf(HANDLE handle) {
    return NativeHold(handle == INVALID_HANDLE_VALUE ? -1
                                                     : reinterpret_cast<std::intptr_t>(handle));
}

Held refused(std::string why) { return Held{NativeHold(), std::move(why)}; }

bool isTrustedInstaller(PSID sid) {
    PSID known = nullptr;
    if (!ConvertStringSidToSidW(kTrustedInstaller, &known)) return false;
    const bool same = EqualSid(sid, known) != FALSE;
    LocalFree(known);
    return same;
}

Trustee trusteeOf(PSID sid) {
    if (!sid || !IsValidSid(sid)) return Trustee::other;
    if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) return Trustee::administrators;
    if (IsWellKnownSid(sid, WinLocalSystemSid)) return Trustee::system;
    if (isTrustedInstaller(sid)) return Trustee::trustedInstaller;
    return Trustee::other;
}

bool isDenyEntry(BYTE type) {
    return type == ACCESS_DENIED_ACE_TYPE || type == ACCESS_DENIED_OBJECT_ACE_TYPE ||
           type == ACCESS_DENIED_CALLBACK_ACE_TYPE ||
           type == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE;
}

// The owner and DACL of the open object, read through its handle.
bool securityOf(HANDLE handle, ObjectSecurity& security) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    security.owner = trusteeOf(owner);
    security.hasDacl = dacl != nullptr;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) continue;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        const bool inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
        if (isDenyEntry(header->AceType)) continue;
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
            security.entries.push_back({trusteeOf(reinterpret_cast<PSID>(&allowed->SidStart)), true,
                                        allowed->Mask, inheritOnly});
        } else {
            // An entry of a form not read here counts as one granting anyone everything.
            security.entries.push_back({Trustee::other, true, 0xFFFFFFFFu, inheritOnly});
        }
    }
    LocalFree(descriptor);
    return true;
}

std::string changeableThrough(HANDLE handle, const std::string& what) {
    ObjectSecurity security;
    if (!securityOf(handle, security)) return what + "'s rights cannot be read";
    return changeableBy(security, what);
}

// The path the open object has now, as the volume resolves it ("\\?\C:\…").
std::wstring finalPathOf(HANDLE handle) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length =
            GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return {};
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        buffer.resize(length + 1);
    }
    return {};
}

bool isLink(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    return !GetFileInformationByHandle(handle, &information) ||
           (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A folder opened to read its rights and path; shared fully, so it disturbs no one.
HANDLE openFolderToRead(const std::wstring& folder) {
    return CreateFileW(win32Path(folder).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::string errorText(const std::string& what, DWORD code) {
    return what + " (error " + std::to_string(code) + ")";
}

// An entry opened as itself (a reparse point is not followed), able to be deleted.
HANDLE openEntry(const fs::path& path) {
    return CreateFileW(win32Path(path).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES | DELETE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                       nullptr);
}

// Marks the open entry for deletion: exactly the object opened, a link and not its target.
bool deleteThrough(HANDLE handle, DWORD attributes) {
    // The flag is cleared through the same handle: a read-only entry refuses its deletion.
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = attributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
        if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        if (!SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof(basic))) return false;
    }
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof(disposition)) != 0;
}

std::string utf8(const fs::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The entries of `folder`; false, with `error` set, when the listing could not be read
// to its end (a listing cut short is no complete one).
bool entriesOf(const fs::path& folder, std::vector<fs::path>& entries, std::string& error) {
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = win32Path(folder) + L"\\*";
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        error = errorText(utf8(folder) + " cannot be listed", code);
        return false;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") entries.push_back(folder / name);
    } while (FindNextFileW(search, &found));
    const DWORD code = GetLastError();
    FindClose(search);
    if (code == ERROR_NO_MORE_FILES) return true;
    error = errorText(utf8(folder) + " cannot be listed to its end", code);
    return false;
}

// Removes `path` and, for a folder that is no reparse point, everything in it; `error`
// hears the first entry that stayed.
void removeEntry(const fs::path& path, std::vector<std::string>& removed, std::string& error) {
    HANDLE handle = openEntry(path);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND && error.empty())
            error = errorText(utf8(path) + " cannot be opened", code);
        return;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    bool read = GetFileInformationByHandle(handle, &information) != 0;
    const DWORD attributes = read ? information.dwFileAttributes : 0;
    if (read && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // Listed and emptied without the handle open for deletion, which a listing need not
        // share with; then opened again, and deleted only when it is still the folder emptied.
        CloseHandle(handle);
        std::vector<fs::path> entries;
        std::string listing;
        if (!entriesOf(path, entries, listing) && error.empty()) error = listing;
        for (const fs::path& entry : entries) removeEntry(entry, removed, error);
        handle = openEntry(path);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            if (error.empty()) error = errorText(utf8(path) + " cannot be opened", code);
            return;
        }
        BY_HANDLE_FILE_INFORMATION again{};
        read = GetFileInformationByHandle(handle, &again) != 0 &&
               again.dwVolumeSerialNumber == information.dwVolumeSerialNumber &&
               again.nFileIndexHigh == information.nFileIndexHigh &&
               again.nFileIndexLow == information.nFileIndexLow &&
               !(again.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    }
    if (read && deleteThrough(handle, attributes)) {
        removed.push_back(utf8(path));
    } else if (error.empty()) {
        const DWORD code = GetLastError();
        error = errorText(utf8(path) + " cannot be removed", code);
    }
    CloseHandle(handle);
}

void removeUntrustedBelow(const fs::path& folder, std::vector<std::string>& removed,
                          std::string& error) {
    std::vector<fs::path> entries;
    std::string listing;
    if (!entriesOf(folder, entries, listing) && error.empty()) error = listing;
    for (const fs::path& entry : entries) {
        const HANDLE handle = openEntry(entry);
        if (handle == INVALID_HANDLE_VALUE) {
            // Gone since the listing: nothing to judge. Anything else stays unchecked.
            const DWORD code = GetLastError();
            if (code != ERROR_FILE_NOT_FOUND && error.empty())
                error = errorText(utf8(entry) + " cannot be opened", code);
            continue;
        }
        BY_HANDLE_FILE_INFORMATION information{};
        const bool read = GetFileInformationByHandle(handle, &information) != 0;
        const DWORD attributes = read ? information.dwFileAttributes : 0;
        // The client makes no links here; one that is here was put by someone else.
        const bool untrusted = !read || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
                               !changeableThrough(handle, "the entry").empty();
        CloseHandle(handle);
        if (untrusted)
            removeEntry(entry, removed, error);
        else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            removeUntrustedBelow(entry, removed, error);
    }
}

}  // namespace

Cleared removeUntrustedEntries(const fs::path& folder) {
    Cleared cleared;
    removeUntrustedBelow(folder, cleared.removed, cleared.error);
    return cleared;
}

NativeHold::~NativeHold() {
    if (isOpen()) CloseHandle(handleOf(*this));
}

NativeHold& NativeHold::operator=(NativeHold&& other) noexcept {
    if (this != &other) {
        if (isOpen()) CloseHandle(handleOf(*this));
        m_native = other.m_native;
        other.m_native = kNone;
    }
    return *this;
}

std::string restrictFolder(const fs::path& folder) {
    // Administrators and SYSTEM alone. Protected (P): nothing is inherited from above; every
    // entry is inherited below (OICI).
    const std::wstring sddl = L"O:BAD:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        return errorText("the folder's rights cannot be formed", GetLastError());
    }
    std::string error;
    std::error_code failure;
    fs::create_directories(fs::path(win32Path(folder)).parent_path(), failure);
    if (failure) error = "the folder's parent cannot be created: " + failure.message();
    // A new folder is created with its rights, so that nothing lands in it before them.
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    if (error.empty() && !CreateDirectoryW(win32Path(folder).c_str(), &attributes) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
        error = errorText("the folder cannot be created", GetLastError());
    // The folder itself, never a junction's target: opened without following a reparse
    // point and without delete sharing (it cannot be swapped while its rights are set), and
    // set through that handle.
    NativeHold hold;
    if (error.empty()) {
        hold =
            holdOf(CreateFileW(win32Path(folder).c_str(),
                               READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!hold.isOpen()) error = errorText("the folder cannot be opened", GetLastError());
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (error.empty() &&
        (isLink(handleOf(hold)) || !GetFileInformationByHandle(handleOf(hold), &information) ||
         !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)))
        error = "the folder is a link or no folder";
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL defaulted = FALSE;
    BOOL present = FALSE;
    if (error.empty() && GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) &&
        GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) {
        // An existing folder is set too: its entries replace what it inherited, and the
        // inheritable ones reach what it holds.
        const DWORD status =
            SetSecurityInfo(handleOf(hold), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                PROTECTED_DACL_SECURITY_INFORMATION,
                            owner, nullptr, dacl, nullptr);
        if (status != ERROR_SUCCESS) error = errorText("the folder's rights cannot be set", status);
    } else if (error.empty()) {
        error = errorText("the folder's rights cannot be read", GetLastError());
    }
    LocalFree(descriptor);
    return error;
}

std::string changeableThroughHandle(std::intptr_t handle, const std::string& what) {
    return changeableThrough(reinterpret_cast<HANDLE>(handle), what);
}

Held holdFolder(const fs::path& folder) {
    // No delete sharing: the folder cannot be renamed or removed while held.
    NativeHold hold =
        holdOf(CreateFileW(win32Path(folder).c_str(), READ_CONTROL | FILE_LIST_DIRECTORY,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!hold.isOpen()) return refused(errorText("the folder cannot be opened", GetLastError()));
    if (isLink(handleOf(hold))) return refused("the folder is a link");
    const std::string why = changeableThrough(handleOf(hold), "the folder");
    if (!why.empty()) return refused(why);
    return Held{std::move(hold), {}};
}

Held holdProgram(const fs::path& program, const fs::path& root) {
    // Shared for reading only: no one may write, rename or delete it while it is held.
    NativeHold hold =
        holdOf(CreateFileW(win32Path(program).c_str(), GENERIC_READ | FILE_EXECUTE, FILE_SHARE_READ,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!hold.isOpen()) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return refused("the program is missing");
        if (code == ERROR_SHARING_VIOLATION)
            return refused("the program is open for writing by another process");
        return refused(errorText("the program cannot be opened", code));
    }
    if (isLink(handleOf(hold))) return refused("the program is a link");

    const HANDLE rootHandle = openFolderToRead(root.wstring());
    if (rootHandle == INVALID_HANDLE_VALUE)
        return refused("the program's trusted folder is missing");
    const std::wstring base = finalPathOf(rootHandle);
    CloseHandle(rootHandle);
    const std::wstring opened = finalPathOf(handleOf(hold));
    if (base.empty() || opened.empty() || !liesInside(opened, base, true) ||
        opened.size() == base.size())
        return refused("the program lies outside its trusted folder");
    std::string why = changeableThrough(handleOf(hold), "the program");
    if (!why.empty()) return refused(why);
    // Each folder from the program's own up to the trusted one.
    std::wstring folder = opened.substr(0, opened.find_last_of(L'\\'));
    while (folder.size() >= base.size()) {
        const HANDLE handle = openFolderToRead(folder);
        if (handle == INVALID_HANDLE_VALUE) return refused("the program's folder cannot be opened");
        why =
            changeableThrough(handle, folder.size() == base.size() ? "the program's trusted folder"
                                                                   : "the program's folder");
        CloseHandle(handle);
        if (!why.empty()) return refused(why);
        if (folder.size() == base.size()) break;
        folder = folder.substr(0, folder.find_last_of(L'\\'));
    }
    return Held{std::move(hold), {}};
}

}  // namespace platform
