#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// Folder copies and the guarded folder delete, shared by the work-folder set-up, the
// storage migration and the native-app channel, which forward to these.
namespace folder_copy {

// The storage-folder copy (xcopy), stoppable with `stop`: "ok", "kill" (stopped or
// xcopy failed) or "copyFile:error：" and why it could not start.
QCoro::Task<QString> copyStoppable(QString source, QString target);

// Ends the running stoppable copy: "ok", or "：" and why not.
QString stop();

// The work-folder copy: xcopy, then a copy of its own when xcopy fails: "ok" or
// "fallback_failed".
QCoro::Task<QString> copyWithFallback(QString source, QString target);

// The plain file-by-file copy that `copyWithFallback` falls back on, in a worker.
QCoro::Task<bool> copyByHand(QString source, QString target);

// Removes a folder tree through the guarded delete, in a worker: 0 when removed, else 3.
QCoro::Task<int> removeTree(QString path);

}  // namespace folder_copy
