#include "widgets/update_paths.h"

#include "platform/known_folders.h"

namespace update_paths {

bool isPlainFileName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    if (name.endsWith(QLatin1Char(' ')) || name.endsWith(QLatin1Char('.'))) return false;
    static const QString refused = QStringLiteral("<>:\"/\\|?*");
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || refused.contains(c)) return false;
    }
    return true;
}

QString installerPath(const QString& version) {
    const QString name = version + QStringLiteral("_zelto.exe");
    if (!isPlainFileName(name)) return {};
    return installerStartFolder() + QLatin1Char('/') + name;
}

QString installerStartFolder() {
    return KnownFolders::current().appSupport + QStringLiteral("/installer");
}

QString hotPackageFolderIn(const QString& install) {
    return install + QStringLiteral("/hot_update");
}

QString hotPackageFolder() { return hotPackageFolderIn(KnownFolders::current().install); }

bool isPackageFileName(const QString& name) {
    return isPlainFileName(name) && name.size() > 4 &&
           name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
}

}  // namespace update_paths
