#include "widgets/hot_package_rules.h"

#include "config/toml_text.h"
#include "utils/zip_archive.h"
#include "widgets/update_paths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace hot_package {
namespace {

// The entries no package may write, relative to the install folder, in lower case (Windows
// compares names without case); each stands for the file or the folder with all it holds.
const QStringList& untouchable() {
    static const QStringList entries = {
        // The program, and what makes Windows load something else for it.
        QStringLiteral("zelto_network.exe"),
        QStringLiteral("zelto_network.exe.manifest"),
        QStringLiteral("zelto_network.exe.local"),
        // The updater, which runs with the client's rights from its own folder.
        QStringLiteral("zeltoupdater"),
        // The package's own folder, from which the updater reads the package.
        QStringLiteral("hot_update"),
    };
    return entries;
}

// The asset configuration, whose [Publishers] decides which downloaded programs start.
constexpr const char* kConfig = "assets/configs/config.toml";
constexpr qint64 kConfigLimit = 1024 * 1024;

bool isUntouchable(const QString& relative) {
    const QString name = relative.toLower();
    for (const QString& entry : untouchable())
        if (name == entry || name.startsWith(entry + QLatin1Char('/'))) return true;
    return false;
}

// "ZELTO_~1.EXE": a name Windows may have given a file as its short alias.
bool isShortAlias(const QString& segment) {
    static const QRegularExpression alias(QStringLiteral("~[0-9]"));
    return alias.match(segment).hasMatch();
}

QString publishersOf(const QString& text, const QString& what, bool* ok) {
    const Result<toml::table> table = toml_text::parse(text);
    *ok = table.has_value();
    if (!table) return what + QStringLiteral(" is no TOML: ") + table.error().message;
    const toml::table* publishers = (*table)["Publishers"].as_table();
    if (!publishers) return {};
    toml::table only;
    only.insert("Publishers", *publishers);
    return toml_text::write(only);
}

QString configRefusal(const QString& zipPath, const QString& entry, const QString& install) {
    const Result<QByteArray> packed = zip_archive::entryBytes(zipPath, entry, kConfigLimit);
    if (!packed) return entry + QStringLiteral(": ") + packed.error().message;
    QFile file(QDir(install).filePath(QString::fromLatin1(kConfig)));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("the installed configuration cannot be read: ") + file.errorString();
    bool ok = false;
    const QString installed = publishersOf(QString::fromUtf8(file.readAll()),
                                           QStringLiteral("the installed configuration"), &ok);
    if (!ok) return installed;
    const QString offered = publishersOf(QString::fromUtf8(*packed), entry, &ok);
    if (!ok) return offered;
    if (offered != installed) return entry + QStringLiteral(" changes [Publishers]");
    return {};
}

}  // namespace

QString refusal(const QString& zipPath, const QString& installFolder) {
    const Result<QList<zip_archive::EntryFacts>> entries = zip_archive::entryFacts(zipPath);
    if (!entries)
        return QStringLiteral("the package is no ZIP archive: ") + entries.error().message;
    const QString root = QDir::cleanPath(QDir(installFolder).absolutePath());
    QSet<QString> seen;
    for (const zip_archive::EntryFacts& entry : *entries) {
        const QString refused = QStringLiteral("the package's entry ") + entry.name;
        const QString target = zip_archive::safeEntryTarget(root, entry.name);
        if (target.isEmpty()) return refused + QStringLiteral(" leaves the install folder");
        if (entry.isLink) return refused + QStringLiteral(" is a link");
        if (entry.uncertainName)
            return refused + QStringLiteral(" has a name without the UTF-8 flag beyond ASCII");
        const QString relative = target.mid(root.size() + 1);
        for (const QString& segment : relative.split(QLatin1Char('/'))) {
            if (!update_paths::isPlainFileName(segment) || isShortAlias(segment))
                return refused + QStringLiteral(" is no plain name");
        }
        // Two entries of one name: which one an unpacker keeps is its own choice.
        if (seen.contains(relative.toLower())) return refused + QStringLiteral(" comes twice");
        seen.insert(relative.toLower());
        if (isUntouchable(relative))
            return refused + QStringLiteral(" would replace what a hot update may not change");
        if (relative.compare(QLatin1String(kConfig), Qt::CaseInsensitive) == 0) {
            const QString why = configRefusal(zipPath, entry.name, root);
            if (!why.isEmpty()) return why;
        }
    }
    return {};
}

}  // namespace hot_package
