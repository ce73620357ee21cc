#include "platform/native_folders.h"

// windows.h first: the other Win32 headers build on its definitions.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

namespace platform {
namespace {

std::optional<std::filesystem::path> knownFolder(REFKNOWNFOLDERID id) {
    PWSTR raw = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &raw);
    std::optional<std::filesystem::path> folder;
    if (SUCCEEDED(hr) && raw) folder = std::filesystem::path(raw);
    // The shell allocates the text even when the call fails.
    CoTaskMemFree(raw);
    return folder;
}

}  // namespace

std::optional<std::filesystem::path> userDataFolder() {
    return knownFolder(FOLDERID_RoamingAppData);
}

std::optional<std::filesystem::path> documentsFolder() { return knownFolder(FOLDERID_Documents); }

}  // namespace platform
