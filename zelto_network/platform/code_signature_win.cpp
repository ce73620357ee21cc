#include "platform/code_signature.h"

#include <windows.h>

#include <softpub.h>
#include <wintrust.h>

namespace platform {
namespace {

std::string reasonOf(LONG status) {
    switch (status) {
        case TRUST_E_NOSIGNATURE:
            return "the program is not signed";
        case TRUST_E_BAD_DIGEST:
            return "the program was changed after it was signed";
        case TRUST_E_EXPLICIT_DISTRUST:
            return "the program's signer is distrusted";
        case TRUST_E_SUBJECT_NOT_TRUSTED:
            return "the program's signature is not trusted";
        case CERT_E_EXPIRED:
            return "the program's signing certificate has expired";
        case CERT_E_UNTRUSTEDROOT:
            return "the program's signature chains to an untrusted root";
        default:
            return "the program's signature does not verify (status " +
                   std::to_string(static_cast<unsigned long>(status)) + ")";
    }
}

}  // namespace

bool admitDownloadedProgram(const std::filesystem::path& path, std::string& error) {
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored)) {
        error = "the program is missing";
        return false;
    }
    const std::wstring file = path.wstring();
    WINTRUST_FILE_INFO fileInfo{};
    fileInfo.cbStruct = sizeof(fileInfo);
    fileInfo.pcwszFilePath = file.c_str();

    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_SAFER_FLAG;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    // The verification keeps state until it is closed, whatever it found.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

    if (status == ERROR_SUCCESS) return true;
    error = reasonOf(status);
    return false;
}

}  // namespace platform
