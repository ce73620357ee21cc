#include "platform/code_signature.h"

#include "platform/signature_policy.h"
#include "platform/utf8_text_win.h"

#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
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
        case CRYPT_E_REVOKED:
            return "the program's signing certificate has been revoked";
        default:
            return "the program's signature does not verify (status " +
                   std::to_string(static_cast<unsigned long>(status)) + ")";
    }
}

// The statuses that say only that no revocation answer could be had.
bool isRevocationUnknown(LONG status) {
    return status == CRYPT_E_REVOCATION_OFFLINE || status == CRYPT_E_NO_REVOCATION_CHECK ||
           status == static_cast<LONG>(CERT_E_REVOCATION_FAILURE);
}

// The subject name of the certificate that signed the verified file.
std::string signerOf(HANDLE state) {
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(state);
    CRYPT_PROVIDER_SGNR* signer =
        provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    CRYPT_PROVIDER_CERT* certificate = signer ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
    if (!certificate || !certificate->pCert) return {};
    const DWORD length = CertGetNameStringW(certificate->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0,
                                            nullptr, nullptr, 0);
    if (length <= 1) return {};
    std::wstring name(length, L'\0');
    CertGetNameStringW(certificate->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(),
                       length);
    name.resize(length - 1);
    return utf8(name);
}

struct Verification {
    LONG status = TRUST_E_NOSIGNATURE;
    std::string signer;
};

// One trust check. Nothing is fetched from the network (a firewalled machine would wait
// for each revocation request to time out): certificates and revocation lists come from
// the local cache only.
// The file is read through `handle`, the hold that keeps it unchanged until its start.
Verification verify(const std::wstring& file, HANDLE handle, DWORD revocationChecks) {
    WINTRUST_FILE_INFO fileInfo{};
    fileInfo.cbStruct = sizeof(fileInfo);
    fileInfo.pcwszFilePath = file.c_str();
    fileInfo.hFile = handle;

    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = revocationChecks;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_SAFER_FLAG | WTD_CACHE_ONLY_URL_RETRIEVAL;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    Verification result;
    result.status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    if (result.status == ERROR_SUCCESS) result.signer = signerOf(data.hWVTStateData);
    // The verification keeps state until it is closed, whatever it found.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return result;
}

}  // namespace

ProgramAdmission admitDownloadedProgram(const std::filesystem::path& path,
                                        const NativeHold& program,
                                        const std::vector<std::string>& expectedPublishers) {
    if (!program.isOpen()) {
        ProgramAdmission missing;
        missing.error = "the program is missing";
        return missing;
    }
    const std::wstring file = path.wstring();
    const HANDLE handle = reinterpret_cast<HANDLE>(program.native());
    Verification checked = verify(file, handle, WTD_REVOKE_WHOLECHAIN);
    SignatureStatus status =
        checked.status == ERROR_SUCCESS ? SignatureStatus::verified : SignatureStatus::refused;
    if (isRevocationUnknown(checked.status)) {
        // Offline: the signature itself must still verify, without the revocation answer.
        // The trust check reads the file from its start again.
        SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
        checked = verify(file, handle, WTD_REVOKE_NONE);
        if (checked.status == ERROR_SUCCESS) status = SignatureStatus::revocationUnknown;
    }
    return judgeSignature(status, reasonOf(checked.status), checked.signer, expectedPublishers);
}

}  // namespace platform
