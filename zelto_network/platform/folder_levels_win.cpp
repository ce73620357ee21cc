/*
 * Opens, makes, checks and protects folder levels relative to a parent handle, using NtCreateFile
 * because CreateFileW takes no parent handle. The openers all go through openOrCreate and differ
 * in access, disposition, options and sharing. The checks and the setting of rights then work on
 * the returned handle and not on a path, so that they concern the very entry that was opened. A
 * valid handle in an Opened belongs to the caller, who has to close it.
 */
#include "platform/folder_levels_win.h"

#include "platform/program_hold.h"

#include <aclapi.h>
#include <sddl.h>

namespace platform::folder_levels {
namespace {

// Administrators and SYSTEM full control and no one else; protected (P): nothing inherited
// from above; every entry inherited below (OICI).
constexpr const wchar_t* kProtected = L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

bool isAdministrative(PSID sid) {
    return IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
           IsWellKnownSid(sid, WinLocalSystemSid);
}

// Whether the open entry's DACL lets anyone but Administrators and SYSTEM in, or reaches
// below with an entry for anyone else (what it holds inherits that). An entry of a form not
// read here counts as one for someone else.
bool admitsOthers(HANDLE handle, bool& admits) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                        nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    // A null DACL grants everyone full access, so it admits others before any entry is read. An
    // empty DACL is different: it has no entries, grants nobody anything and leaves this false.
    admits = dacl == nullptr;
    for (DWORD i = 0; dacl && !admits && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) continue;
        const BYTE type = static_cast<const ACE_HEADER*>(ace)->AceType;
        // A deny entry only takes rights away, so it cannot let anyone in.
        if (type == ACCESS_DENIED_ACE_TYPE) continue;
        // The type is tested first because SidStart is read by the layout of ACCESS_ALLOWED_ACE,
        // which other entry forms need not share. Inherit-only entries are deliberately not
        // skipped, unlike in changeableBy: an allow entry for Users that applies to children only
        // still sets `admits`.
        admits = type != ACCESS_ALLOWED_ACE_TYPE ||
                 !isAdministrative(
                     reinterpret_cast<PSID>(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart));
    }
    // The DACL points into this descriptor, so it can be freed only after the loop.
    LocalFree(descriptor);
    return true;
}

// `name` is resolved from `parent`, which is passed as the root directory of the object
// attributes. FILE_OPEN_REPARSE_POINT opens a link itself instead of its target. The synchronous
// option requires SYNCHRONIZE in `access`, so each caller has to include it, directly or through
// kLevelAccess.
Opened openOrCreate(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG disposition,
                    ULONG options, PSECURITY_DESCRIPTOR rights,
                    ULONG sharing = FILE_SHARE_READ | FILE_SHARE_WRITE) {
    UNICODE_STRING text;
    RtlInitUnicodeString(&text, name.c_str());
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, rights);
    IO_STATUS_BLOCK io{};
    Opened opened;
    const NTSTATUS status = NtCreateFile(&opened.handle, access, &attributes, &io, nullptr,
                                         FILE_ATTRIBUTE_NORMAL, sharing, disposition,
                                         options | FILE_SYNCHRONOUS_IO_NONALERT |
                                             FILE_OPEN_FOR_BACKUP_INTENT | FILE_OPEN_REPARSE_POINT,
                                         nullptr, 0);
    // NtCreateFile reports through its status, not through GetLastError. The status is turned into
    // a Win32 code so that errorText prints the usual numbers, and the handle is set to
    // INVALID_HANDLE_VALUE because that is what callers test for.
    if (status < 0) {
        opened.handle = INVALID_HANDLE_VALUE;
        opened.error = RtlNtStatusToDosError(status);
    }
    return opened;
}

// The owner too when `withOwner`. Setting the DACL carries its inheritable entries into
// everything below that inherits.
std::string protectThroughHandle(HANDLE handle, PSECURITY_DESCRIPTOR rights, bool withOwner) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(rights, &owner, &defaulted) ||
        !GetSecurityDescriptorDacl(rights, &present, &dacl, &defaulted))
        return errorText("its rights cannot be read", GetLastError());
    // The PROTECTED flag cuts inheritance from the parent; without it, entries from above could be
    // merged into the new list.
    const SECURITY_INFORMATION what = (withOwner ? OWNER_SECURITY_INFORMATION : 0) |
                                      DACL_SECURITY_INFORMATION |
                                      PROTECTED_DACL_SECURITY_INFORMATION;
    const DWORD status = SetSecurityInfo(handle, SE_FILE_OBJECT, what, withOwner ? owner : nullptr,
                                         nullptr, dacl, nullptr);
    return status == ERROR_SUCCESS ? std::string() : errorText("its rights cannot be set", status);
}

// The caller releases the result with LocalFree. Null means that `why` has been filled.
PSECURITY_DESCRIPTOR protectedRights(std::string& why) {
    PSECURITY_DESCRIPTOR rights = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kProtected, SDDL_REVISION_1, &rights,
                                                              nullptr))
        why = errorText("its rights cannot be formed", GetLastError());
    return rights;
}

}  // namespace

std::string errorText(const std::string& what, DWORD code) {
    return what + " (error " + std::to_string(code) + ")";
}

// Without FILE_DIRECTORY_FILE a file of this name opens as well, so the caller has to ask
// linkOrFileRefusal or refusalOf what it got.
Opened openBelow(HANDLE parent, const std::wstring& name, ACCESS_MASK access) {
    return openOrCreate(parent, name, kLevelAccess | access, FILE_OPEN, 0, nullptr);
}

Opened openToSetAside(HANDLE parent, const std::wstring& name) {
    // Shared fully: it is only renamed, and whoever has it open may keep it.
    return openOrCreate(parent, name, DELETE | SYNCHRONIZE, FILE_OPEN, 0, nullptr,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
}

Opened openToRemove(HANDLE parent, const std::wstring& name) {
    return openOrCreate(parent, name, DELETE | SYNCHRONIZE | FILE_READ_ATTRIBUTES, FILE_OPEN,
                        FILE_DIRECTORY_FILE, nullptr,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
}

std::string linkOrFileRefusal(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information))
        return errorText("it cannot be read", GetLastError());
    // A junction carries the directory attribute too, so the directory test alone would accept it.
    if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return "it is a link";
    if (!(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return "it is no folder";
    return {};
}

std::string refusalOf(HANDLE handle) {
    const std::string why = linkOrFileRefusal(handle);
    if (!why.empty()) return why;
    return changeableThroughHandle(reinterpret_cast<std::intptr_t>(handle), "it");
}

std::string keepToAdministrators(HANDLE handle) {
    bool admits = true;
    if (!admitsOthers(handle, admits))
        return errorText("its rights cannot be read", GetLastError());
    // A folder that is already closed to others is left alone, which spares rewriting the
    // inherited rights of everything below it.
    if (!admits) return {};
    std::string why;
    PSECURITY_DESCRIPTOR rights = protectedRights(why);
    if (!rights) return why;
    // Its owner stays: an administrator, SYSTEM or TrustedInstaller, as the checks found.
    why = protectThroughHandle(handle, rights, false);
    LocalFree(rights);
    return why;
}

Opened makeBelow(HANDLE parent, const std::wstring& name, std::string& why) {
    PSECURITY_DESCRIPTOR rights = protectedRights(why);
    if (!rights) return {};
    // FILE_CREATE fails when the name exists, so a folder someone else put there is never taken
    // for a new one. WRITE_DAC and WRITE_OWNER are needed by protectThroughHandle below.
    Opened made = openOrCreate(parent, name, kLevelAccess | WRITE_DAC | WRITE_OWNER, FILE_CREATE,
                               FILE_DIRECTORY_FILE, rights);
    if (made.handle == INVALID_HANDLE_VALUE)
        why = errorText("it cannot be made", made.error);
    else
        why = protectThroughHandle(made.handle, rights, true);
    LocalFree(rights);
    // A reason together with an open handle means the folder was made but its rights could not be
    // set; the handle is closed so that the caller never goes on with such a folder.
    if (!why.empty() && made.handle != INVALID_HANDLE_VALUE) {
        CloseHandle(made.handle);
        made.handle = INVALID_HANDLE_VALUE;
    }
    return made;
}

}  // namespace platform::folder_levels
