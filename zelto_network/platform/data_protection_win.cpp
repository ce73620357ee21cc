#include "platform/data_protection.h"

// windows.h first: the other Win32 headers build on its definitions.
#include <windows.h>

#include <dpapi.h>

namespace platform {
namespace {

// Ties the blob to its use, so that a blob sealed by another program for the same
// user does not open here.
constexpr char kEntropy[] = "zelto_network/user-data";

DATA_BLOB blobOf(std::string_view bytes) {
    DATA_BLOB blob;
    blob.cbData = static_cast<DWORD>(bytes.size());
    blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    return blob;
}

std::string takeBlob(DATA_BLOB& blob) {
    std::string bytes(reinterpret_cast<const char*>(blob.pbData), blob.cbData);
    SecureZeroMemory(blob.pbData, blob.cbData);
    LocalFree(blob.pbData);
    return bytes;
}

}  // namespace

std::optional<std::string> protectForUser(std::string_view plain) {
    DATA_BLOB in = blobOf(plain);
    DATA_BLOB entropy = blobOf(std::string_view(kEntropy, sizeof kEntropy - 1));
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"zelto_network", &entropy, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return std::nullopt;
    }
    return takeBlob(out);
}

std::optional<std::string> unprotectForUser(std::string_view sealed) {
    DATA_BLOB in = blobOf(sealed);
    DATA_BLOB entropy = blobOf(std::string_view(kEntropy, sizeof kEntropy - 1));
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out)) {
        return std::nullopt;
    }
    return takeBlob(out);
}

}  // namespace platform
