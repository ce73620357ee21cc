#include "platform/native_folders.h"

#include <QStandardPaths>
#include <QString>

namespace platform {
namespace {

std::optional<std::filesystem::path> standardFolder(QStandardPaths::StandardLocation location) {
    const QString folder = QStandardPaths::writableLocation(location);
    if (folder.isEmpty()) return std::nullopt;
    return std::filesystem::path(folder.toStdU16String());
}

}  // namespace

// QStandardPaths reads XDG_DATA_HOME and HOME on every call, so a caller that points
// them elsewhere gets that folder.
std::optional<std::filesystem::path> userDataFolder() {
    return standardFolder(QStandardPaths::GenericDataLocation);
}

std::optional<std::filesystem::path> ownDataFolder() { return userDataFolder(); }

std::optional<std::filesystem::path> documentsFolder() {
    return standardFolder(QStandardPaths::DocumentsLocation);
}

}  // namespace platform
