/*
 * Turns program names into full paths, so that what gets started depends on the system folder or a
 * machine-wide registry record rather than on a search. Lookups go through two small converters
 * that turn a missing value into an empty string, and the public functions test for that emptiness
 * to choose a fallback. Nothing found is cached, so a later call sees a changed install record.
 */
#include "command/program_locations.h"

#include "platform/system_locations.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace program_locations {
namespace {

QString text(const std::optional<std::filesystem::path>& path) {
    return path ? QDir::toNativeSeparators(QString::fromStdU16String(path->u16string()))
                : QString();
}

QString machineText(const char16_t* key, const char16_t* value) {
    const std::optional<std::u16string> found = platform::machineRegistryText(key, value);
    return found ? QDir::toNativeSeparators(QString::fromStdU16String(*found)) : QString();
}

// `folder` joined with `relative`, in native separators: Windows' texts (the registry's,
// the known folders') hold backslashes, which the stand-ins here read as '/'.
QString joined(const QString& folder, const QString& relative) {
    // Trailing separators go first, so "C:\Tools\" and "C:\Tools" both give "C:\Tools\x.exe". An
    // empty folder would give a path at the root, so callers test for emptiness beforehand.
    QString base = folder;
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return QDir::toNativeSeparators(base + QLatin1Char('/') + relative);
}

}  // namespace

QString inSystemFolder(const QString& program, const QString& systemFolder) {
    static const QStringList tools{
        QStringLiteral("tasklist"), QStringLiteral("taskkill"), QStringLiteral("reg"),
        QStringLiteral("net"),      QStringLiteral("sc"),       QStringLiteral("cmd"),
        QStringLiteral("tar"),      QStringLiteral("shutdown"), QStringLiteral("xcopy"),
        QStringLiteral("where"),    QStringLiteral("msiexec"),  QStringLiteral("robocopy")};
    if (systemFolder.isEmpty()) return program;
    // The whole string is compared, so "TaskKill.EXE" becomes "taskkill" and matches, while
    // "D:\x\reg.exe" matches nothing and is returned untouched. Entries in the list must therefore
    // be lower case and without the extension.
    QString name = program.toLower();
    if (name.endsWith(QLatin1String(".exe"))) name.chop(4);
    if (!tools.contains(name)) return program;
    return joined(systemFolder, name + QStringLiteral(".exe"));
}

QString systemFolder() { return text(platform::systemFolder()); }

QString toolPath(const QString& program) {
#ifdef _WIN32
    return inSystemFolder(program, systemFolder());
#else
    return program;
#endif
}

QString programIn(const QString& installFolder, const QString& executable,
                  const QString& fallback) {
    if (installFolder.isEmpty()) return fallback;
    const QString candidate = joined(installFolder, executable);
    // A directory with the executable's name doesn't count as the program.
    return QFileInfo(candidate).isFile() ? candidate : fallback;
}

QString virtualBoxFolder() {
    const QString recorded = machineText(u"SOFTWARE\\Oracle\\VirtualBox", u"InstallDir");
    QString folder = recorded;
    if (folder.isEmpty()) {
        const QString programFiles = text(platform::programFilesFolder());
        folder = (programFiles.isEmpty() ? QStringLiteral("C:\\Program Files") : programFiles) +
                 QStringLiteral("\\Oracle\\VirtualBox");
    }
    while (folder.endsWith(QLatin1Char('\\'))) folder.chop(1);
    return folder;
}

QString vboxManagePath() {
    // Never the bare name: the search order holds folders the user can write to.
    return joined(virtualBoxFolder(), QStringLiteral("VBoxManage.exe"));
}

QString kestrovanProgram(const QString& executable) {
    // The emptiness test keeps a missing record from turning into a path at the root.
    const QString folder = machineText(u"SOFTWARE\\Kestrovan", u"InstallDir");
    return folder.isEmpty() ? QString() : joined(folder, executable);
}

QString kestrovanPath() {
    return programIn(machineText(u"SOFTWARE\\Kestrovan", u"InstallDir"),
                     QStringLiteral("kestrovan.exe"), QString());
}

}  // namespace program_locations
