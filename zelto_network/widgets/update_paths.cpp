/*
 * Builds the paths of the self-update files from the application support and install folders, and
 * checks names before they join a path. `installerPath` puts its name through `isPlainFileName`,
 * which ends with the device check; a refusal comes back as an empty string, not to be used as a
 * path.
 */
#include "widgets/update_paths.h"

#include "platform/known_folders.h"

#include <QStringList>

namespace update_paths {

bool isPlainFileName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    // Windows drops trailing blanks and points, so "a.exe." would reach the file "a.exe".
    if (name.endsWith(QLatin1Char(' ')) || name.endsWith(QLatin1Char('.'))) return false;
    static const QString refused = QStringLiteral("<>:\"/\\|?*");
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || refused.contains(c)) return false;
    }
    return !isReservedDeviceName(name);
}

bool isReservedDeviceName(const QString& name) {
    // Windows reads the part before the first point, without its trailing blanks.
    const QString stem = name.section(QLatin1Char('.'), 0, 0);
    // "com1 .txt" has the stem "com1 ", which becomes COM1 once the blank is cut and the case
    // raised.
    qsizetype end = stem.size();
    while (end > 0 && stem[end - 1] == QLatin1Char(' ')) --end;
    const QString device = stem.left(end).toUpper();
    static const QStringList plain = {QStringLiteral("CON"),    QStringLiteral("PRN"),
                                      QStringLiteral("AUX"),    QStringLiteral("NUL"),
                                      QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (plain.contains(device)) return true;
    // COM10 has five characters and is an ordinary name; COM1 goes on to the digit test.
    if (device.size() != 4 ||
        !(device.startsWith(QLatin1String("COM")) || device.startsWith(QLatin1String("LPT"))))
        return false;
    static const QString digits = QStringLiteral("0123456789\u00B9\u00B2\u00B3");
    return digits.contains(device[3]);
}

QString installerPath(const QString& version) {
    const QString name = version + QStringLiteral("_zelto.exe");
    // The finished name is checked, not the version alone: "../1" fails on its slash and gives an
    // empty path.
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

QString hotUpdaterIn(const QString& install) {
    return install + QStringLiteral("/zeltoUpdater/zelto_network.exe");
}

bool isPackageFileName(const QString& name) {
    // The size test refuses a bare ".zip", which has nothing before the extension.
    return isPlainFileName(name) && name.size() > 4 &&
           name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
}

}  // namespace update_paths
