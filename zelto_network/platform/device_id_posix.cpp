/*
 * Tries the sources in a fixed order and returns the first id that is not blank: two system files,
 * then a file in the user's configuration folder. For that last one the result is what the file
 * holds, not the GUID just generated.
 */
#include "platform/device_id.h"

#include "platform/user_config_folder_posix.h"

#include <QUuid>

#include <algorithm>
#include <cctype>

namespace platform {
namespace {

std::string trimmed(std::string text) {
    // Taking unsigned char matters: std::isspace is undefined for the negative values a plain char
    // can have.
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
    return text;
}

std::optional<std::string> readId(const std::filesystem::path& file) {
    auto content = readWholeFile(file);
    if (!content) return std::nullopt;
    std::string id = trimmed(*content);
    // A blank file counts as a missing one, so the search goes on.
    if (id.empty()) return std::nullopt;
    return id;
}

}  // namespace

// The system's machine id; a machine without one gets an id made here once and kept
// in the user's configuration folder.
std::optional<std::string> readDeviceId() {
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        if (auto id = readId(file)) return id;
    }
    const auto folder = userConfigFolder();
    if (!folder) return std::nullopt;
    const std::filesystem::path file = *folder / "device-id";
    const std::string made = QUuid::createUuid().toString(QUuid::WithBraces).toStdString();
    if (!createOwnerOnlyFileOnce(file, made)) return std::nullopt;
    return readId(file);
}

}  // namespace platform
