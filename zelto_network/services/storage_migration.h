#pragma once

#include "common/result.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <string>

// The bookkeeping of a storage-folder migration: its copy, recorded in `copyFileStatus`,
// and the removal of what a finished, failed or cancelled migration left behind.
//
// The old folder is removed only after the copy has been verified complete and the
// storage node's configuration names the new folder; every removal takes a recorded path
// only when it is an absolute folder under the parent such a folder must have (compared on
// canonical paths), and a folder of the user's only when the client made it.
class StorageMigration {
public:
    StorageMigration() = delete;

    // The sub-folder of the picked folder that a migration copies into.
    static inline const QString kTargetName = QStringLiteral("zeltoStorage");

    // Deletes the folder that a finished, failed or cancelled storage migration left
    // behind (by `copyFileStatus`) and clears `copyFileStatus`.
    static QCoro::Task<> clearStorage();

    // What a migration does once the copy is verified: write the new folder into the
    // storage node's configuration and record the old one. Its failure fails the copy.
    using Commit = std::function<QCoro::Task<Result<>>()>;

    // The storage migration's copy: "ok" once copied, verified and committed (then
    // recorded), "cancel" when the user stopped it, "kill" when it failed, or the copy's
    // own answer when it could not start. A failed verification or commit is "kill".
    static QCoro::Task<QString> moveFolder(QString source, QString target, Commit commit);

    // What a cancel the user confirmed comes to.
    enum class Cancel {
        holds,       // the move ends "cancel": its copy is stopped, or its check ends it
        tooLate,     // the move is being committed: it completes, or fails, as it would
        notRunning,  // no move runs (its copy never started)
    };
    // Cancels the running move. Up to its commit the cancel holds: "cancel" is recorded and
    // the copy stopped, or the final check, once it ends, commits nothing. Once the commit
    // has begun it is too late, and the caller says that the move completes.
    static QCoro::Task<Cancel> cancelMove();

    // Fails unless `target` holds as many files and folders, and as many bytes, as `source`.
    static QCoro::Task<Result<>> verifyCopy(QString source, QString target);

    // The folder under which a recorded migration folder must lie: the parent of a
    // migration target (a folder named `kTargetName`), or the shipped storage folder's
    // parent for the shipped storage folder; empty when `recorded` is neither.
    static QString expectedParentOf(const QString& recorded);

    // Why `path` must not be removed as a leftover of a migration under `expectedParent`,
    // or empty when it may.
    static QString refusalOfLeftover(const QString& path, const QString& expectedParent);

    // Notes that the client made the storage folder of `identity`
    // (`platform::StorageFolder::identity`) for a migration, so that it may remove it later.
    static void recordMadeFolder(const std::string& identity);
    // Whether `identity` is that of a storage folder the client recorded making.
    static bool isMadeFolder(const std::string& identity);

    // Removes a migration's leftover: 0 when removed, else 3 (the console says why). The
    // shipped storage folder goes through the guarded delete; a folder the user picked only
    // when it is one the client made (`recordMadeFolder`), held from its root down while
    // what it holds goes, then removed through its hold and forgotten.
    static QCoro::Task<int> removeLeftover(QString path, QString expectedParent);
};
