#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// The bookkeeping of a storage-folder migration: its copy, recorded in `copyFileStatus`,
// and the removal of what a finished, failed or cancelled migration left behind.
class StorageMigration {
public:
    StorageMigration() = delete;

    // Deletes the folder that a finished, failed or cancelled storage migration left
    // behind (by `copyFileStatus`) and clears `copyFileStatus`.
    static QCoro::Task<> clearStorage();

    // The storage migration's copy: "ok", "cancel", "kill" or the copy's own answer.
    static QCoro::Task<QString> moveFolder(QString source, QString target);
};
