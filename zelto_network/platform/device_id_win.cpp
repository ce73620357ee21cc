#include "platform/device_id.h"

#include <windows.h>

#include <vector>

namespace platform {
namespace {

std::string toUtf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                        nullptr, nullptr);
    return utf8;
}

}  // namespace

// The machine id that Windows keeps for its telemetry client: a GUID in braces, the
// same for every user of the machine and stable across reinstalls of the client.
std::optional<std::string> readDeviceId() {
    constexpr auto key = L"SOFTWARE\\Microsoft\\SQMClient";
    constexpr auto value = L"MachineId";
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr,
                     nullptr, &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr,
                     buffer.data(), &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    const std::wstring id(buffer.data());
    if (id.empty()) return std::nullopt;
    return toUtf8(id);
}

}  // namespace platform
