#include "platform/system_locations.h"

#include "common/win32/machine_variables.h"
#include "platform/known_folder_win.h"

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
    return knownFolder(FOLDERID_ProgramFilesX64);
}

std::optional<std::u16string> machineRegistryText(const std::u16string& key,
                                                  const std::u16string& value) {
    const std::wstring keyName(key.begin(), key.end());
    const std::wstring valueName(value.begin(), value.end());
    // The 64-bit view: a 32-bit build would otherwise read the WOW6432Node copy.
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                      &opened) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // An expandable value as it is stored (RRF_RT_REG_EXPAND_SZ needs RRF_NOEXPAND), then
    // expanded with the machine's variables alone: the elevated client must not take a
    // folder from a variable the user sets.
    const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
    std::optional<std::u16string> text;
    DWORD size = 0;
    DWORD type = 0;
    if (RegGetValueW(opened, nullptr, valueName.c_str(), flags, &type, nullptr, &size) ==
            ERROR_SUCCESS &&
        size >= sizeof(wchar_t)) {
        std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1);
        size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        if (RegGetValueW(opened, nullptr, valueName.c_str(), flags, &type, buffer.data(), &size) ==
                ERROR_SUCCESS &&
            buffer[0] != L'\0') {
            std::wstring found(buffer.data());
            if (type == REG_EXPAND_SZ) found = suite_win32::expandedWithMachineVariables(found);
            if (!found.empty()) text = std::u16string(found.begin(), found.end());
        }
    }
    RegCloseKey(opened);
    return text;
}

}  // namespace platform
