#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// Folder copies and the guarded folder delete, shared by the work-folder set-up, the
// storage migration and the native-app channel, which forward to these.
namespace folder_copy {

// The storage-folder copy (robocopy, links left out), stoppable with `stop`: "ok", "kill"
// (stopped or the copy failed) or "copyFile:error：" and why it could not start.
QCoro::Task<QString> copyStoppable(QString source, QString target);

// Ends the running stoppable copy: "ok", or "：" and why not.
QString stop();

// The work-folder copy: robocopy, then a copy of its own when that fails: "ok" or
// "fallback_failed". Links are not copied; each one is noted.
QCoro::Task<QString> copyWithFallback(QString source, QString target);

// The plain file-by-file copy that `copyWithFallback` falls back on, in a worker; the
// tree walk's copy, links left out.
QCoro::Task<bool> copyByHand(QString source, QString target);

// Removes a folder tree through the guarded delete, in a worker: 0 when removed, else 3.
QCoro::Task<int> removeTree(QString path);

}  // namespace folder_copy
