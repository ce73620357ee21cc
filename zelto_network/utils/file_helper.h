#pragma once

#include "common/result.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// Where every file of the node client lives, and the few file jobs that several parts
// share. Three places matter: the install folder (the executable's folder), its
// parent (where the shipped PCDN work folder lies) and the per-user application-support
// folder (where everything the client writes lives).
class FileHelper {
public:
    // The install folder (KnownFolders' install: the executable's folder, whatever the
    // current folder is) and its parent.
    static QString getCurrentPath();
    static QString getParentPath();
    // Why the install folder, or a folder above it (the drive's root left out: users may add
    // folders there), is one that users other than administrators can change; empty when
    // only administrators can. The client runs its scripts and installers from it and loads
    // its libraries there.
    static QString installFolderRefusal();

    // {app-support}/zelto_network_agent, the work folder, whether or not it exists.
    static QString getAppSupportDir();
    // The same; fails with "目录不存在: <path>" when it does not exist.
    static Result<QString> getWorkAgentPath();
    // zelto_network_agent beside the install folder; fails like getWorkAgentPath.
    static Result<QString> getOldWorkAgentPath();
    // {work}/agent.exe and {work}/pellisk.exe; fail like getWorkAgentPath.
    static Result<QString> getAgentProcessPath();
    static Result<QString> getVmNamesProcessPath();
    // The newer of {work}/A and {work}/B joined with controller.exe; equal times pick B.
    // Fails with "A 和 B 文件夹均不存在" when neither exists.
    static Result<QString> getControllerProcessPath();

    // Folders created when missing; fail with "创建目录 <name> 失败: <cause>".
    static Result<QString> getLogsPath();
    static Result<QString> getInstallationDirZeltoL2();
    static Result<QString> getInstallationDirZeltoL4();
    static Result<QString> getAppSupportDirZeltoL2();
    static Result<QString> getAppSupportDirZeltoL4();

    // Creates the zeltoL2/zeltoL4 folders of both places and the logs folder; the text
    // lists them: "{AppSupport_ZeltoL2: …, …, currentPath: …}".
    static Result<QString> initAllZeltoDirs();

    // Copies the shipped work folder into the application-support folder on the first
    // run. The work folder in place, with the notes of what was done (one line each);
    // else a failure whose message is the notes of what was tried.
    static QCoro::Task<Result<QString>> initializeWorkDir();
    // Copies the folder `source` into the work folder, made first so that only
    // administrators may change it (a folder that cannot be secured is logged); the copy's
    // answer, "ok" on success.
    static QCoro::Task<QString> copyWorkDir(QString source);

    // Removes {app-support}/shared_preferences.json when it exists.
    static void deletePrefsFileIfExists();

    // Files and folders below `path`, links neither followed nor counted; 0 on failure.
    static QCoro::Task<int> findFile(QString path);

    // Writes {logs}/<name>.zip with one entry per file under its base name, in the
    // given order, replacing an older archive; the archive's path.
    static QCoro::Task<Result<QString>> compressLogs(QStringList files, QString name);

    // Why `path` must not be deleted recursively, or empty when it may: an empty,
    // relative or root path, the application-support folder, the live storage folder,
    // or a folder that holds either of them.
    static QString refusalToRemove(const QString& path);
    // Deletes the folder tree unless refused; the value is the path removed.
    static Result<QString> safeRemoveRecursively(const QString& path);

    FileHelper() = delete;
};
