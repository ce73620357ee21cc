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

std::optional<std::u16string> machineRegistryText(const std::u16string&, const std::u16string&) {
    return std::nullopt;
}

}  // namespace platform
