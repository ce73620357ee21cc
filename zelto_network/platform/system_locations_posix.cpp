/*
 * Stands in for the Windows system folders and registry with environment variables and a JSON
 * file. A registry lookup goes from the system folder to the file, then to the key's object and
 * the value in it, and a gap at any step yields no value instead of an exception.
 */
#include "platform/system_locations.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdlib>
#include <fstream>

namespace platform {
namespace {

std::optional<std::filesystem::path> variable(const char* name) {
    // A variable that is set but empty counts as unset; otherwise it would give a relative path.
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::filesystem::path(value);
}

// Registry names compare without regard to ASCII case, as Windows compares them.
bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // tolower is defined only for unsigned char values and EOF, so a UTF-8 byte above 127 must
        // be cast before the call.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The pointer leads into `object` and is valid only while that lives unchanged. Names are compared
// one by one because the library's own lookup is sensitive to case.
const nlohmann::json* member(const nlohmann::json& object, const std::string& name) {
    if (!object.is_object()) return nullptr;
    for (auto entry = object.begin(); entry != object.end(); ++entry) {
        if (sameName(entry.key(), name)) return &entry.value();
    }
    return nullptr;
}

std::string utf8(const std::u16string& text) {
    const std::u8string bytes = std::filesystem::path(text).u8string();
    return std::string(bytes.begin(), bytes.end());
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
    const std::optional<std::filesystem::path> system = systemFolder();
    if (!system) return std::nullopt;
    // Read whole at each call, as the registry is: an installer that ran meanwhile has
    // written its record by the next check.
    std::ifstream file(*system / "config" / "registry.json");
    if (!file) return std::nullopt;
    // With exceptions off, malformed text gives a discarded value; that is no object, so `member`
    // finds nothing in it.
    const nlohmann::json registry = nlohmann::json::parse(file, nullptr, false);
    // The hive is part of the name in the file: key "Software\Foo" is looked up as
    // "HKLM\Software\Foo".
    const nlohmann::json* values = member(registry, "HKLM\\" + utf8(key));
    const nlohmann::json* text = values ? member(*values, utf8(value)) : nullptr;
    if (!text || !text->is_string()) return std::nullopt;
    // Refers into `registry`, so the text is converted into a new string before that goes out of
    // scope.
    const std::string& bytes = text->get_ref<const std::string&>();
    return std::filesystem::path(std::u8string(bytes.begin(), bytes.end())).u16string();
}

}  // namespace platform
