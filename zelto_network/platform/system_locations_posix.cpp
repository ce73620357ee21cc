#include "platform/system_locations.h"

#include <cstdlib>

namespace platform {
namespace {

std::optional<std::filesystem::path> variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::filesystem::path(value);
}

}  // namespace

std::optional<std::filesystem::path> systemFolder() {
    const std::optional<std::filesystem::path> root = variable("SystemRoot");
    if (!root) return std::nullopt;
    return *root / "System32";
}

std::optional<std::filesystem::path> programFilesFolder() { return variable("ProgramFiles"); }

std::optional<std::u16string> machineRegistryText(const std::u16string& key,
                                                  const std::u16string& value) {
    // The stand-ins' install records: ZELTO_HKLM_<key>_<value>, every character that is
    // no ASCII letter or digit written as '_' (SOFTWARE\Kestrovan, InstallDir:
    // ZELTO_HKLM_SOFTWARE_Kestrovan_InstallDir).
    std::string name = "ZELTO_HKLM_";
    for (const char16_t c : key + u"_" + value) {
        const bool plain =
            (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
        name += plain ? static_cast<char>(c) : '_';
    }
    const std::optional<std::filesystem::path> found = variable(name.c_str());
    if (!found) return std::nullopt;
    return found->u16string();
}

}  // namespace platform
