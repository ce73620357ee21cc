#include "platform/system_locations.h"

// windows.h first: the other Win32 headers build on its definitions.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <vector>

namespace platform {

std::optional<std::filesystem::path> systemFolder() {
    std::vector<wchar_t> buffer(MAX_PATH);
    UINT length = GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
    }
    if (length == 0 || length >= buffer.size()) return std::nullopt;
    return std::filesystem::path(std::wstring(buffer.data(), length));
}

std::optional<std::filesystem::path> programFilesFolder() {
    PWSTR raw = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_ProgramFilesX64, 0, nullptr, &raw);
    std::optional<std::filesystem::path> folder;
    if (SUCCEEDED(hr) && raw) folder = std::filesystem::path(raw);
    // The shell allocates the text even when the call fails.
    CoTaskMemFree(raw);
    return folder;
}

std::optional<std::u16string> machineRegistryText(const std::u16string& key,
                                                  const std::u16string& value) {
    const std::wstring keyName(key.begin(), key.end());
    const std::wstring valueName(value.begin(), value.end());
    const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_SUBKEY_WOW6464KEY;
    DWORD size = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, keyName.c_str(), valueName.c_str(), flags, nullptr,
                     nullptr, &size) != ERROR_SUCCESS ||
        size < sizeof(wchar_t)) {
        return std::nullopt;
    }
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1);
    size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_LOCAL_MACHINE, keyName.c_str(), valueName.c_str(), flags, nullptr,
                     buffer.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    const std::wstring text(buffer.data());
    if (text.empty()) return std::nullopt;
    return std::u16string(text.begin(), text.end());
}

}  // namespace platform
