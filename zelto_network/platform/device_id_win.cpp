#include "platform/device_id.h"

#include "platform/system_locations.h"

#include <windows.h>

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
    const std::optional<std::u16string> id =
        machineRegistryText(u"SOFTWARE\\Microsoft\\SQMClient", u"MachineId");
    if (!id) return std::nullopt;
    return toUtf8(std::wstring(id->begin(), id->end()));
}

}  // namespace platform
