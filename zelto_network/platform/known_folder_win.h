#pragma once

// A known folder's path as the shell names it (never from an environment variable).
// Windows only; included by the Win32 twins.

// windows.h first: the other Win32 headers build on its definitions.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>
#include <optional>

namespace platform {

inline std::optional<std::filesystem::path> knownFolder(REFKNOWNFOLDERID id, DWORD flags = 0) {
    PWSTR raw = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(id, flags, nullptr, &raw);
    std::optional<std::filesystem::path> folder;
    if (SUCCEEDED(hr) && raw) folder = std::filesystem::path(raw);
    // The shell allocates the text even when the call fails.
    CoTaskMemFree(raw);
    return folder;
}

}  // namespace platform
