#include "platform/folder_levels_win.h"

#include "platform/program_hold.h"

#include <aclapi.h>
#include <sddl.h>

namespace platform::folder_levels {
namespace {

// Administrators and SYSTEM full control, Users read and execute; protected (P): nothing
// inherited from above; every entry inherited below (OICI).
constexpr const wchar_t* kProtected =
    L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";

Opened openOrCreate(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG disposition,
                    ULONG options, PSECURITY_DESCRIPTOR rights) {
    UNICODE_STRING text;
    RtlInitUnicodeString(&text, name.c_str());
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, rights);
    IO_STATUS_BLOCK io{};
    Opened opened;
    const NTSTATUS status =
        NtCreateFile(&opened.handle, access, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, disposition,
                     options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT |
                         FILE_OPEN_REPARSE_POINT,
                     nullptr, 0);
    if (status < 0) {
        opened.handle = INVALID_HANDLE_VALUE;
        opened.error = RtlNtStatusToDosError(status);
    }
    return opened;
}

std::string protectThroughHandle(HANDLE handle, PSECURITY_DESCRIPTOR rights) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(rights, &owner, &defaulted) ||
        !GetSecurityDescriptorDacl(rights, &present, &dacl, &defaulted))
        return errorText("its rights cannot be read", GetLastError());
    const DWORD status = SetSecurityInfo(handle, SE_FILE_OBJECT,
                                         OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                             PROTECTED_DACL_SECURITY_INFORMATION,
                                         owner, nullptr, dacl, nullptr);
    return status == ERROR_SUCCESS ? std::string() : errorText("its rights cannot be set", status);
}

}  // namespace

std::string errorText(const std::string& what, DWORD code) {
    return what + " (error " + std::to_string(code) + ")";
}

Opened openBelow(HANDLE parent, const std::wstring& name, ACCESS_MASK access) {
    return openOrCreate(parent, name, kLevelAccess | access, FILE_OPEN, 0, nullptr);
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

Opened makeBelow(HANDLE parent, const std::wstring& name, std::string& why) {
    PSECURITY_DESCRIPTOR rights = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kProtected, SDDL_REVISION_1, &rights,
                                                              nullptr)) {
        why = errorText("its rights cannot be formed", GetLastError());
        return {};
    }
    Opened made = openOrCreate(parent, name, kLevelAccess | DELETE | WRITE_DAC | WRITE_OWNER,
                               FILE_CREATE, FILE_DIRECTORY_FILE, rights);
    if (made.handle == INVALID_HANDLE_VALUE)
        why = errorText("it cannot be made", made.error);
    else
        why = protectThroughHandle(made.handle, rights);
    LocalFree(rights);
    if (!why.empty() && made.handle != INVALID_HANDLE_VALUE) {
        CloseHandle(made.handle);
        made.handle = INVALID_HANDLE_VALUE;
    }
    return made;
}

}  // namespace platform::folder_levels
