#include "services/storage_migration.h"

#include "channelService/native_app.h"
#include "platform/file_links.h"
#include "platform/storage_folder.h"
#include "utils/async.h"
#include "utils/console.h"
#include "utils/file_helper.h"
#include "utils/held_tree.h"
#include "utils/path_compare.h"
#include "utils/preference_keys.h"
#include "utils/preferences_helper.h"
#include "utils/tree_walk.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>

namespace {

void store(const TextPreference& pref, const QString& value) {
    PreferencesHelper::setString(QString::fromLatin1(pref.key), value);
}

QStringList madeFolders() {
    return PreferencesHelper::value(Prefs::madeStorageFolders)
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void storeMadeFolders(const QStringList& identities) {
    store(Prefs::madeStorageFolders, identities.join(QLatin1Char('\n')));
}

// A folder the user picked, held from its root down while what it holds goes: 0 when it is
// gone, else 3 with the console told why.
struct PickedRemoval {
    int code = 3;
    QString said;
    QString identity;  // of the folder removed
};

PickedRemoval removePicked(const QString& path, const QStringList& made) {
    const QString refused = QStringLiteral("refusing to delete \"") + path + QStringLiteral("\": ");
    platform::StorageFolder held =
        platform::openStorageFolder(std::filesystem::path(path.toStdU16String()), false);
    if (held.path.empty()) return {3, refused + QString::fromStdString(held.error), {}};
    // Any folder of that name passes the path's checks: only one the client made is its own.
    if (!made.contains(QString::fromStdString(held.identity)))
        return {3, refused + QStringLiteral("the client did not make it"), {}};
    if (!tree_walk::removeContents(path))
        return {
            3, QStringLiteral("cannot remove everything in \"") + path + QStringLiteral("\""), {}};
    const std::string removed = platform::removeHeldFolder(held);
    if (!removed.empty()) return {3, QString::fromStdString(removed), {}};
    return {0, {}, QString::fromStdString(held.identity)};
}

// The move under way, as a cancel finds it; one runs at a time (the settings' one
// storage change).
struct RunningMove {
    enum Phase { idle, copying, checking, committing };
    Phase phase = idle;
    bool cancelled = false;
};

RunningMove& runningMove() {
    static RunningMove move;
    return move;
}

// Marks the move's phase; the move is idle again once its flow has returned.
struct MovePhase {
    explicit MovePhase() { runningMove() = {RunningMove::copying, false}; }
    ~MovePhase() { runningMove() = {}; }
    MovePhase(const MovePhase&) = delete;
    MovePhase& operator=(const MovePhase&) = delete;
    static void enter(RunningMove::Phase phase) { runningMove().phase = phase; }
};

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
    const MovePhase move;
    auto copying = NativeApp::copyFile(source, target);
    const QString copied = co_await std::move(copying);
    if (copied == QLatin1String("ok")) {
        MovePhase::enter(RunningMove::checking);
        auto verifying = verifyCopy(source, target);
        Result<> done = co_await std::move(verifying);
        // A cancel confirmed during the final check holds: nothing is committed.
        if (runningMove().cancelled) co_return QStringLiteral("cancel");
        if (done) {
            MovePhase::enter(RunningMove::committing);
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

QCoro::Task<StorageMigration::Cancel> StorageMigration::cancelMove() {
    RunningMove& move = runningMove();
    if (move.phase == RunningMove::idle) co_return Cancel::notRunning;
    if (move.phase == RunningMove::committing) co_return Cancel::tooLate;
    // Recorded before the stop: the end of the copy's process reads it.
    move.cancelled = true;
    store(Prefs::copyFileStatus, QStringLiteral("cancel"));
    if (move.phase == RunningMove::checking) co_return Cancel::holds;
    auto stopping = NativeApp::stopCopy();
    const QString stopped = co_await std::move(stopping);
    if (stopped == QLatin1String("ok")) co_return Cancel::holds;
    // No copy process to stop: it never started, and nothing will report its end.
    store(Prefs::copyFileStatus, QString());
    co_return Cancel::notRunning;
}

QCoro::Task<Result<>> StorageMigration::verifyCopy(QString source, QString target) {
    auto measure = [source, target]() -> Result<> {
        // Both read from their roots down, every entry through the handle of its folder, as
        // the source is one the user may change: links are neither copied nor counted, so the
        // copy's walk and this one agree, and nothing swapped in is followed.
        const auto totalsOf = [](const QString& folder) -> Result<held_tree::Totals> {
            const Result<platform::NativeHold> held = held_tree::open(folder);
            if (!held) return held.error();
            return held_tree::totalsOf(*held);
        };
        const Result<held_tree::Totals> from = totalsOf(source);
        const Result<held_tree::Totals> to = totalsOf(target);
        if (!from || !to)
            return fail(QStringLiteral("the copy cannot be checked: ") +
                        (from ? to.error() : from.error()).message);
        if (from->entries == to->entries && from->bytes == to->bytes) return {};
        return fail(QStringLiteral("the copy is incomplete: %1 entries and %2 bytes of %3 and %4")
                        .arg(to->entries)
                        .arg(to->bytes)
                        .arg(from->entries)
                        .arg(from->bytes));
    };
    Result<> verified = co_await async::runInWorker(std::move(measure));
    co_return verified;
}

QString StorageMigration::expectedParentOf(const QString& recorded) {
    if (recorded.isEmpty() || QDir::isRelativePath(recorded)) return {};
    const QFileInfo info(QDir::cleanPath(QDir::fromNativeSeparators(recorded)));
    if (info.fileName() == kTargetName) return info.absolutePath();
    const Result<QString> shipped = FileHelper::getInstallationDirZeltoL2();
    if (shipped && path_compare::isSame(info.absolutePath(), *shipped)) return *shipped;
    return {};
}

QString StorageMigration::refusalOfLeftover(const QString& path, const QString& expectedParent) {
    const QString refused = QStringLiteral("refusing to delete \"") + path + QStringLiteral("\": ");
    if (path.isEmpty() || QDir::isRelativePath(path))
        return refused + QStringLiteral("the path is not absolute");
    if (expectedParent.isEmpty() || QDir::isRelativePath(expectedParent))
        return refused + QStringLiteral("no folder of a migration");
    // A link (on Windows a junction too) in place of the folder is no folder of a migration.
    if (platform::entryKind(std::filesystem::path(path.toStdU16String())) !=
            platform::EntryKind::plain ||
        !QFileInfo(path).isDir())
        return refused + QStringLiteral("no folder");
    if (!path_compare::isStrictlyInside(path, expectedParent))
        return refused + QStringLiteral("it is not under ") + expectedParent;
    return FileHelper::refusalToRemove(path);
}

void StorageMigration::recordMadeFolder(const std::string& identity) {
    QStringList identities = madeFolders();
    const QString made = QString::fromStdString(identity);
    if (made.isEmpty() || identities.contains(made)) return;
    identities << made;
    storeMadeFolders(identities);
}

bool StorageMigration::isMadeFolder(const std::string& identity) {
    return !identity.empty() && madeFolders().contains(QString::fromStdString(identity));
}

QCoro::Task<int> StorageMigration::removeLeftover(QString path, QString expectedParent) {
    const QString refusal = refusalOfLeftover(path, expectedParent);
    if (!refusal.isEmpty()) {
        printToConsole(refusal);
        co_return 3;
    }
    // The shipped storage folder lies in the install folder, which only administrators change.
    if (QFileInfo(QDir::cleanPath(QDir::fromNativeSeparators(path))).fileName() != kTargetName) {
        auto removing = NativeApp::deleteFile(path);
        const int code = co_await std::move(removing);
        co_return code;
    }
    const QStringList made = madeFolders();
    auto removing = async::runInWorker([path, made] { return removePicked(path, made); });
    const PickedRemoval removal = co_await std::move(removing);
    if (!removal.said.isEmpty()) printToConsole(removal.said);
    if (removal.code == 0) {
        QStringList identities = madeFolders();
        identities.removeAll(removal.identity);
        storeMadeFolders(identities);
    }
    co_return removal.code;
}
