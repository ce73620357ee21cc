#pragma once

#include "common/result.h"
#include "common/task_owner.h"
#include "models/app_update_data.h"
#include "services/main_loop_ports.h"
#include "utils/observable.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

// Compares the client's version with the one the network publishes and offers a full
// update (a newer version: the installer dialog, at most once per calendar day) or a hot
// update (the same version with a package: downloaded here and offered once per
// package). The main loop checks every tick with a two-minute throttle; the tray's update
// item checks without it. The dialogs open through `AppUpdateDialogs` and only while a
// page is on screen; one dialog at a time.
class AppController : public QObject, public AppControllerPort {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppController)
public:
    static constexpr std::chrono::minutes kThrottle{2};

    // Reads the client's own version from the package information.
    explicit AppController(QObject* parent = nullptr);
    ~AppController() override;

    // The registered controller (found by type under the main loop's port); null when
    // none is registered.
    static AppController* registered();

    // The version of the last version reply.
    Observable<QString> remoteVersion{QStringLiteral("1.0.0")};
    // The client's own version.
    Observable<QString> currentVersion{QStringLiteral("1.0.0")};
    // The published version is newer than the client's.
    Observable<bool> hasUpdate{false};

    // The published version equals the client's and the reply names a package.
    bool isHotUpdate() const { return _isHotUpdate; }
    // No update dialog of this controller is open.
    bool canShowDialog() const { return _canShowDialog; }
    // The last check that passed the throttle, or the closing of the last dialog.
    std::optional<QDateTime> lastCheckTime() const { return _lastCheckTime; }
    // The last version reply.
    const std::optional<AppUpdateData>& updateData() const { return _updateData; }

    QString localVersion() const override { return currentVersion(); }

    // The check with its dialogs. Fails only when the version reply cannot be read; the
    // dialog and the hot update are started, not waited for.
    QCoro::Task<Result<>> onCheckVer(bool throttle) override;
    // Fetches and compares: false when no reply came (nothing changes), a failure when
    // the reply cannot be read.
    QCoro::Task<Result<bool>> checkVersion();
    // Downloads the hot-update package (for this computer, when the reply lists devices)
    // and offers it, unless this package was offered before. One run at a time: a check
    // during a run starts no second download onto the same file. The package comes over
    // https only, must have a package's name (update_paths::isPackageFileName) and goes
    // only into the package folder of the install folder, which holds nothing else (a
    // reply naming a folder other than the install folder is refused); it arrives under a
    // name of its own and replaces the package at the save path only when whole and
    // matching the digest the reply states ("md5Hash"). A reply without a digest fetches
    // and offers nothing. A refusal or mismatch is the update's error. Before the offer the
    // updater's admission and the package's rules are read (hot_update::refusal): a package
    // they refuse is logged and never offered, and the client runs on.
    QCoro::Task<> checkHotForUpdate();

    // The MD5 of a file's bytes as lower-case hexadecimal; empty when there is no file.
    static QCoro::Task<Result<QString>> calculateFileMD5(QString path);

    // Version texts compared part by part, a missing part counting as 0: -1 when `a` is
    // older, 1 when newer, 0 when equal. "1.0" equals "1.0.0"; "1.0.9" is older than
    // "1.0.10".
    static int compareVersions(const QString& a, const QString& b);
    // Every character but digits and dots removed, split at the dots, each part a number
    // (0 when it is none): "v1.2.3-beta" gives 1, 2, 3.
    static QList<int> parseVersionParts(const QString& text);

private:
    QCoro::Task<> showUpdateDialog();
    QCoro::Task<> offerHotUpdate();
    void dialogClosed();

    bool _isHotUpdate = false;
    bool _canShowDialog = true;
    bool _hotUpdateRunning = false;
    std::optional<QDateTime> _lastCheckTime;
    std::optional<AppUpdateData> _updateData;
    // Last, so that it goes first: a check still waiting on its reply ends with the
    // controller instead of writing into it afterwards.
    async::TaskOwner _owner;
};
