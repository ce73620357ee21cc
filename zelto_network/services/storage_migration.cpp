#include "services/storage_migration.h"

#include "channelService/native_app.h"
#include "utils/async.h"
#include "utils/console.h"
#include "utils/file_helper.h"
#include "utils/preference_keys.h"
#include "utils/preferences_helper.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace {

struct FolderTotals {
    qint64 entries = 0;
    qint64 bytes = 0;
};

// Files and folders below `path` and the bytes of its files, links not followed.
FolderTotals totalsOf(const QString& path) {
    FolderTotals totals;
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink()) continue;
        ++totals.entries;
        if (info.isFile()) totals.bytes += info.size();
    }
    return totals;
}

// Cleaned, absolute, links resolved where the path exists.
QString canonical(const QString& path) {
    const QFileInfo info(path);
    const QString resolved = info.canonicalFilePath();
    return QDir::cleanPath(resolved.isEmpty() ? info.absoluteFilePath() : resolved);
}

void store(const TextPreference& pref, const QString& value) {
    PreferencesHelper::setString(QString::fromLatin1(pref.key), value);
}

}  // namespace

QCoro::Task<> StorageMigration::clearStorage() {
    const QString status = PreferencesHelper::value(Prefs::copyFileStatus);
    printToConsole(QStringLiteral("clearStorage...") + status);
    const TextPreference* leftover = nullptr;
    if (status == QLatin1String("kill"))
        leftover = &Prefs::failurePath;
    else if (status == QLatin1String("ok"))
        leftover = &Prefs::oldPath;
    else if (status == QLatin1String("cancel"))
        leftover = &Prefs::cancelPath;
    if (!leftover) co_return;
    const QString folder = PreferencesHelper::value(*leftover);
    if (!folder.isEmpty()) {
        auto removing = removeLeftover(folder, expectedParentOf(folder));
        co_await std::move(removing);
    }
    store(Prefs::copyFileStatus, QString());
}

QCoro::Task<QString> StorageMigration::moveFolder(QString source, QString target, Commit commit) {
    auto copying = NativeApp::copyFile(source, target);
    const QString copied = co_await std::move(copying);
    if (copied == QLatin1String("ok")) {
        auto verifying = verifyCopy(source, target);
        Result<> done = co_await std::move(verifying);
        if (done) {
            auto committing = commit();
            done = co_await std::move(committing);
        }
        if (done) {
            store(Prefs::copyFileStatus, copied);
            co_return copied;
        }
        printToConsole(QStringLiteral("moveFolder: ") + done.error().message);
        store(Prefs::copyFileStatus, QStringLiteral("kill"));
        co_return QStringLiteral("kill");
    }
    if (copied == QLatin1String("kill")) {
        // The settings page writes "cancel" before it stops a copy the user cancelled.
        if (PreferencesHelper::value(Prefs::copyFileStatus) == QLatin1String("cancel"))
            co_return QStringLiteral("cancel");
        store(Prefs::copyFileStatus, copied);
        co_return copied;
    }
    co_return copied;
}

QCoro::Task<Result<>> StorageMigration::verifyCopy(QString source, QString target) {
    auto measure = [source, target]() -> Result<> {
        const FolderTotals from = totalsOf(source);
        const FolderTotals to = totalsOf(target);
        if (from.entries == to.entries && from.bytes == to.bytes) return {};
        return fail(QStringLiteral("the copy is incomplete: %1 entries and %2 bytes of %3 and %4")
                        .arg(to.entries)
                        .arg(to.bytes)
                        .arg(from.entries)
                        .arg(from.bytes));
    };
    Result<> verified = co_await async::runInWorker(std::move(measure));
    co_return verified;
}

QString StorageMigration::expectedParentOf(const QString& recorded) {
    if (recorded.isEmpty() || QDir::isRelativePath(recorded)) return {};
    const QFileInfo info(QDir::cleanPath(QDir::fromNativeSeparators(recorded)));
    if (info.fileName() == kTargetName) return info.absolutePath();
    const Result<QString> shipped = FileHelper::getInstallationDirZeltoL2();
    if (shipped && canonical(info.absolutePath()) == canonical(*shipped)) return *shipped;
    return {};
}

QString StorageMigration::refusalOfLeftover(const QString& path, const QString& expectedParent) {
    const QString refused = QStringLiteral("refusing to delete \"") + path + QStringLiteral("\": ");
    if (path.isEmpty() || QDir::isRelativePath(path))
        return refused + QStringLiteral("the path is not absolute");
    if (expectedParent.isEmpty() || QDir::isRelativePath(expectedParent))
        return refused + QStringLiteral("no folder of a migration");
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isDir()) return refused + QStringLiteral("no folder");
    const QString parent = canonical(expectedParent) + QLatin1Char('/');
#ifdef _WIN32
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    if (!canonical(path).startsWith(parent, cs))
        return refused + QStringLiteral("it is not under ") + expectedParent;
    return FileHelper::refusalToRemove(path);
}

QCoro::Task<int> StorageMigration::removeLeftover(QString path, QString expectedParent) {
    const QString refusal = refusalOfLeftover(path, expectedParent);
    if (!refusal.isEmpty()) {
        printToConsole(refusal);
        co_return 3;
    }
    auto removing = NativeApp::deleteFile(path);
    const int code = co_await std::move(removing);
    co_return code;
}
