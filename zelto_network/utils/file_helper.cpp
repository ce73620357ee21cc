/*
 * Works out where the client's folders lie, creates some of them on demand, and runs the larger
 * file jobs: preparing and copying the work folder, counting entries, packing logs and deleting
 * trees. Paths are built from KnownFolders, and the fallible steps hand back a Result whose
 * failure carries a readable cause. The program lookups need the work folder that
 * initializeWorkDir() puts in place. Counting and packing run in workers, while a deletion first
 * passes refusalToRemove(), which may have to ask the UI thread for the configured storage folder.
 */
#include "utils/file_helper.h"

#include "command/folder_copy.h"
#include "config/daemon_config.h"
#include "platform/downloaded_programs.h"
#include "platform/known_folders.h"
#include "platform/program_hold.h"
#include "utils/async.h"
#include "utils/console.h"
#include "utils/file_logger.h"
#include "utils/path_compare.h"
#include "utils/preferences_helper.h"
#include "utils/tree_walk.h"
#include "utils/zip_archive.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>

#include <filesystem>
#include <system_error>

namespace {

const QString kWorkFolderName = QStringLiteral("zelto_network_agent");

// The name has to be relative: QDir::filePath() returns an absolute name unchanged and ignores the
// base.
QString join(const QString& base, const QString& name) {
    return QDir::toNativeSeparators(QDir(base).filePath(name));
}

QString appSupportFolder() { return KnownFolders::current().appSupport; }

Result<QString> existingFolder(const QString& path) {
    if (!QFileInfo(path).isDir()) return fail(QStringLiteral("目录不存在: ") + path);
    return path;
}

// The folder `name` under `base`, created with its parents when missing.
Result<QString> ensureDirectoryExists(const QString& base, const QString& name) {
    const auto failed = [&name](const QString& cause) {
        return fail(QStringLiteral("创建目录 ") + name + QStringLiteral(" 失败: ") + cause);
    };
    // QDir reads an empty path as the current directory, so without this check the folder would be
    // created wherever the process happens to run.
    if (base.isEmpty()) return failed(QStringLiteral("the parent folder is unknown"));
    const QString path = join(base, name);
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path.toStdU16String()), error);
    if (error) return failed(QString::fromLocal8Bit(error.message()));
    // Success means that a folder is there now, whether it was just made or existed before.
    if (!QFileInfo(path).isDir()) return failed(QStringLiteral("not a folder"));
    return path;
}

// The storage node's data folder as its configuration names it now; empty before the
// configuration is loaded. The configuration lives on the UI thread, and deletes run in
// workers, so a worker asks the UI thread (which never blocks on a worker).
QString liveStorageFolder() {
    const auto read = [] {
        DaemonConfig* config = DaemonConfig::getInstance().value_or(nullptr);
        return config ? config->storagePath() : QString();
    };
    QCoreApplication* app = QCoreApplication::instance();
    // A blocking queued call from the application's own thread would wait for itself forever, so
    // that thread reads directly, as does a process without an application object.
    if (!app || QThread::currentThread() == app->thread()) return read();
    QString folder;
    // The lambda may capture locals by reference because this call returns only after it has run.
    QMetaObject::invokeMethod(
        app, [&folder, &read] { folder = read(); }, Qt::BlockingQueuedConnection);
    return folder;
}

}  // namespace

QString FileHelper::getCurrentPath() {
    return QDir::toNativeSeparators(KnownFolders::current().install);
}

// cleanPath() resolves the ".." in the text alone: an install folder D:\p\app gives D:\p.
QString FileHelper::getParentPath() {
    return QDir::toNativeSeparators(
        QDir::cleanPath(KnownFolders::current().install + QStringLiteral("/..")));
}

// Climbs from the install folder towards the root and reports the first level that holdFolder()
// objects to; an empty answer means that none did. For C:\a\b it checks C:\a\b and then C:\a; the
// root itself is not checked. Each hold lasts for one turn of the loop, so the answer describes
// the moment of the call.
QString FileHelper::installFolderRefusal() {
    QDir level(QDir::cleanPath(getCurrentPath()));
    if (getCurrentPath().isEmpty()) return QStringLiteral("no install folder is known");
    for (; !level.isRoot();
         level.setPath(QDir::cleanPath(level.absoluteFilePath(QStringLiteral(".."))))) {
        const QString path = QDir::toNativeSeparators(level.absolutePath());
        const platform::Held checked =
            platform::holdFolder(std::filesystem::path(path.toStdU16String()));
        if (!checked.error.empty())
            return path + QStringLiteral(": ") + QString::fromStdString(checked.error);
    }
    return {};
}

// Only builds the path, so it also answers before the folder exists; getWorkAgentPath() is the
// variant that fails when it is missing.
QString FileHelper::getAppSupportDir() { return join(appSupportFolder(), kWorkFolderName); }

Result<QString> FileHelper::getWorkAgentPath() { return existingFolder(getAppSupportDir()); }

// The earlier place is beside the install folder, not in it: for D:\p\app it is
// D:\p\zelto_network_agent.
Result<QString> FileHelper::getOldWorkAgentPath() {
    return existingFolder(join(getParentPath(), kWorkFolderName));
}

// Only the work folder is checked here; the program itself may still be missing, so a caller has
// to handle a failed start.
Result<QString> FileHelper::getAgentProcessPath() {
    const Result<QString> work = getWorkAgentPath();
    return work.has_value() ? Result<QString>(join(work.value(), QStringLiteral("agent.exe")))
                            : work;
}

Result<QString> FileHelper::getVmNamesProcessPath() {
    const Result<QString> work = getWorkAgentPath();
    return work.has_value() ? Result<QString>(join(work.value(), QStringLiteral("pellisk.exe")))
                            : work;
}

Result<QString> FileHelper::getControllerProcessPath() {
    const Result<QString> work = getWorkAgentPath();
    if (!work.has_value()) return work;
    const QFileInfo a(join(work.value(), QStringLiteral("A")));
    const QFileInfo b(join(work.value(), QStringLiteral("B")));
    QString latest;
    if (a.isDir() && b.isDir()) {
        // The folder modified last wins, and B wins a tie because the comparison is strict. With
        // only one of the two present, its time does not matter.
        latest = a.lastModified() > b.lastModified() ? a.filePath() : b.filePath();
    } else if (a.isDir()) {
        latest = a.filePath();
    } else if (b.isDir()) {
        latest = b.filePath();
    } else {
        return fail(QStringLiteral("A 和 B 文件夹均不存在"));
    }
    return join(latest, QStringLiteral("controller.exe"));
}

Result<QString> FileHelper::getLogsPath() {
    return ensureDirectoryExists(appSupportFolder(), QStringLiteral("logs"));
}

Result<QString> FileHelper::getInstallationDirZeltoL2() {
    return ensureDirectoryExists(KnownFolders::current().install, QStringLiteral("zeltoL2"));
}

Result<QString> FileHelper::getInstallationDirZeltoL4() {
    return ensureDirectoryExists(KnownFolders::current().install, QStringLiteral("zeltoL4"));
}

Result<QString> FileHelper::getAppSupportDirZeltoL2() {
    return ensureDirectoryExists(appSupportFolder(), QStringLiteral("zeltoL2"));
}

Result<QString> FileHelper::getAppSupportDirZeltoL4() {
    return ensureDirectoryExists(appSupportFolder(), QStringLiteral("zeltoL4"));
}

// Creates the folders in the order of the table and stops at the first failure, returning its
// cause; folders made before that stay. On success the answer is a summary for reading, "{key:
// path, …}", with keys and paths unquoted, so it is not JSON.
Result<QString> FileHelper::initAllZeltoDirs() {
    const std::pair<const char*, Result<QString> (*)()> folders[] = {
        {"AppSupport_ZeltoL2", &getAppSupportDirZeltoL2},
        {"AppSupport_ZeltoL4", &getAppSupportDirZeltoL4},
        {"Install_ZeltoL2", &getInstallationDirZeltoL2},
        {"Install_ZeltoL4", &getInstallationDirZeltoL4},
        {"logs", &getLogsPath},
    };
    QStringList entries;
    for (const auto& [key, make] : folders) {
        const Result<QString> folder = make();
        if (!folder.has_value()) return folder;
        entries << QString::fromLatin1(key) + QStringLiteral(": ") + folder.value();
    }
    entries << QStringLiteral("parentPath: ") + getParentPath();
    entries << QStringLiteral("currentPath: ") + getCurrentPath();
    return QString(QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}'));
}

void FileHelper::deletePrefsFileIfExists() {
    const QString file = join(appSupportFolder(), QStringLiteral("shared_preferences.json"));
    if (QFileInfo::exists(file)) QFile::remove(file);
}

// Makes sure the work folder is in place, and returns the collected notes either way: as the value
// on success, as the error message on failure. A folder that already exists is secured and kept,
// never copied over; otherwise it is copied from the source found first.
QCoro::Task<Result<QString>> FileHelper::initializeWorkDir() {
    QString notes;
    const auto note = [&notes](const QString& line) { notes += line + QLatin1Char('\n'); };
    // The source is looked for first, so that its notes come first.
    QString source;
    QString sourceError;
    bool fromRecordedPath = false;
    const QString recordFile = join(getCurrentPath(), QStringLiteral("last_install_path.txt"));
    if (QFileInfo::exists(recordFile)) {
        QFile file(recordFile);
        const QString recorded = file.open(QIODevice::ReadOnly)
                                     ? QString::fromUtf8(file.readAll()).trimmed()
                                     : QString();
        // The record names a folder whose sibling is wanted: D:\p\app gives
        // D:\p\zelto_network_agent.
        const QString candidate = join(QFileInfo(recorded).path(), kWorkFolderName);
        // An empty record would make the candidate relative to the current directory, so it is
        // turned down even if such a folder exists.
        if (!recorded.isEmpty() && QFileInfo(candidate).isDir()) {
            note(QStringLiteral("✅ Using recorded installation path: ") + recorded);
            source = candidate;
            fromRecordedPath = true;
        } else {
            note(QStringLiteral("⚠️ Recorded path invalid, switching to fallback."));
        }
    }
    if (source.isEmpty()) {
        const Result<QString> fallback = getOldWorkAgentPath();
        if (fallback.has_value()) {
            source = fallback.value();
            // With a record file present, the note about its invalid path has already announced
            // the fallback.
            if (!QFileInfo::exists(recordFile))
                note(QStringLiteral("Using fallback working directory: ") + source);
        } else {
            // Kept for later, because a missing source matters only if the target is missing too.
            sourceError = fallback.error().message;
        }
    }

    // A work folder in place is what the answer means, whether or not a source is left.
    const QString target = getAppSupportDir();
    const bool present = QFileInfo(target).isDir();
    if (present) note(QStringLiteral("Target directory already exists: ") + target);
    if (present) {
        // The client starts programs from it with administrator rights: only administrators
        // may change it. A refusal is noted; each program's start refuses a folder that
        // stayed open to others. A copy secures the folder it makes itself.
        auto securing = DownloadedPrograms::secureFolder(target);
        const Result<> secured = co_await std::move(securing);
        if (!secured)
            note(QStringLiteral("⚠️ Work directory not secured: ") + secured.error().message);
    }
    if (present) co_return notes;
    if (source.isEmpty()) {
        note(QStringLiteral("Initialization work error: ") + sourceError +
             QStringLiteral("\nStack trace: FileHelper::initializeWorkDir"));
        co_return fail(notes);
    }
    // What is copied is started later with administrator rights: the source is held while the
    // copy runs, and one that others can change is said so, as the install folder it lies in is
    // (the copy secures what it makes; a file system that keeps no owners, as Wine's, reads every
    // found folder as the user's).
    const platform::Held trusted = platform::holdFolder(
        std::filesystem::path(QDir::toNativeSeparators(source).toStdU16String()));
    if (!trusted.error.empty()) {
        note(QStringLiteral("⚠️ Work directory source open to other users: ") + source +
             QStringLiteral(": ") + QString::fromStdString(trusted.error));
    }
    note(QStringLiteral("Copying from ") + source + QStringLiteral(" to ") + target);
    // copyWorkDir() works out its target through getAppSupportDir() as well, so it fills the same
    // folder that was tested above.
    auto copying = copyWorkDir(source);
    const QString copied = co_await std::move(copying);
    note(QStringLiteral("copied from ") + (fromRecordedPath
                                               ? QStringLiteral("recorded path")
                                               : QStringLiteral("fallback directory")));
    // The copy reports through text: exactly "ok" is success, and anything else is taken as the
    // cause of the failure.
    if (copied == QLatin1String("ok")) {
        note(QStringLiteral("File copy completed successfully."));
        co_return notes;
    }
    note(QStringLiteral("File copy failed: ") + copied);
    co_return fail(notes);
}

// The source is taken by value because the coroutine reads it again after its first suspension,
// when a caller's string might be gone. The folder is secured before the copy starts, so that
// files arrive in a folder already restricted where securing worked.
QCoro::Task<QString> FileHelper::copyWorkDir(QString source) {
    const QString target = getAppSupportDir();
    auto securing = DownloadedPrograms::secureFolder(target);
    const Result<> secured = co_await std::move(securing);
    // As at start-up, a refusal does not stop the copy: each program's start refuses a
    // folder that stayed open to others.
    if (!secured)
        FileLogger::log(QStringLiteral("folder check: work directory not secured: ") +
                        secured.error().message);
    auto copying = folder_copy::copyWithFallback(source, target);
    const QString copied = co_await std::move(copying);
    co_return copied;
}

// Answers with the number of entries the tree walk counts under the path; it does not search for a
// file. The job holds its own copy of the path, as it runs on another thread.
QCoro::Task<int> FileHelper::findFile(QString path) {
    // A named job: GCC 12 destroys a capturing lambda temporary inside co_await twice.
    // Entries that vanish or cannot be read while the walk runs are simply not counted.
    auto walk = [path] { return static_cast<int>(tree_walk::totalsOf(path).entries); };
    const int found = co_await async::runInWorker(std::move(walk));
    co_return found;
}

// Packs the files into name.zip in the logs folder, which is created when missing, and returns the
// archive's path.
QCoro::Task<Result<QString>> FileHelper::compressLogs(QStringList files, QString name) {
    const Result<QString> logs = getLogsPath();
    if (!logs.has_value()) co_return logs;
    const QString zipPath = join(logs.value(), name + QStringLiteral(".zip"));
    auto pack = [files, zipPath]() -> Result<QString> {
        QList<zip_archive::Source> sources;
        // Entries carry the bare file name, so the archive is flat: D:\x\a.log is stored as a.log.
        for (const QString& file : files) sources.append({file, QFileInfo(file).fileName()});
        const Result<> written = zip_archive::create(zipPath, sources);
        if (!written) return written.error();
        return zipPath;
    };
    Result<QString> packed = co_await async::runInWorker(std::move(pack));
    co_return packed;
}

// An empty answer means that nothing speaks against the deletion. The checks on the text come
// first, so that the folder comparisons below only see an absolute path.
QString FileHelper::refusalToRemove(const QString& path) {
    const QString refused = QStringLiteral("refusing to delete \"") + path + QStringLiteral("\": ");
    if (path.trimmed().isEmpty()) return refused + QStringLiteral("the path is empty");
    if (QDir::isRelativePath(path)) return refused + QStringLiteral("the path is relative");
    if (QDir(path_compare::comparablePath(path)).isRoot())
        return refused + QStringLiteral("it is a root folder");
    const QString appSupport = appSupportFolder();
    // This refuses the data folder and whatever contains it, but not what lies inside: with data
    // in D:\a\b, both D:\a and D:\a\b are refused, while D:\a\b\c passes this check.
    if (!appSupport.isEmpty() && path_compare::isSameOrInside(appSupport, path))
        return refused + QStringLiteral("it holds the application's own data");
    // Read anew for each deletion, since the configuration can name another folder by then. An
    // empty or relative setting gives nothing to compare, and the check is skipped.
    const QString storage = liveStorageFolder();
    if (!storage.isEmpty() && QDir::isAbsolutePath(storage) &&
        path_compare::isSameOrInside(storage, path))
        return refused + QStringLiteral("it holds the live storage folder");
    return {};
}

// The refusal is settled before anything on disk is touched. Success returns the path as it was
// given.
Result<QString> FileHelper::safeRemoveRecursively(const QString& path) {
    const QString refusal = refusalToRemove(path);
    if (!refusal.isEmpty()) return fail(refusal);
    // Links inside are removed as links: a junction to another drive keeps that drive's files.
    if (!tree_walk::removeTree(path)) return fail(QStringLiteral("删除失败: ") + path);
    return path;
}
