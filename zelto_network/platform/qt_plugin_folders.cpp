/*
 * Answers a list of one plug-in folder, or an empty one on Windows when the program's own folder
 * is unknown.
 */
#include "platform/qt_plugin_folders.h"

#include "platform/clean_start.h"

#include <QDir>
#include <QLibraryInfo>

QStringList qtPluginFolders() {
#ifdef _WIN32
    const std::optional<std::filesystem::path> folder = platform::programFolder();
    if (!folder) return {};
    return {QDir::cleanPath(QString::fromStdU16String(folder->u16string()))};
#else
    return {QLibraryInfo::path(QLibraryInfo::PluginsPath)};
#endif
}
