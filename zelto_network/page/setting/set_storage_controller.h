#pragma once

#include "common/exclusive_action.h"
#include "common/result.h"
#include "common/task_owner.h"
#include "common/view_guard.h"
#include "page/setting/storage_disks.h"
#include "page/setting/storage_quota.h"
#include "platform/storage_folder.h"
#include "services/storage_migration.h"
#include "utils/observable.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

class ClockTimer;
class DaemonService;
class GlobalService;
class StorageService;

// The observable values of the storage settings page.
class SetStoragePageState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    Observable<QString> storageInput;  // the quota field's text
    Observable<QString> freeUpInput;   // the free-up dialog's size field
    double maxStorageSize = 2;         // largest quota accepted, GB
    Observable<double> folderSize{0.0};
    Observable<QString> sizeRangeHint{QStringLiteral("0")};
    Observable<QString> storagePath;
    Observable<qint64> storageGB{0};
    Observable<QString> quotaText;
    Observable<int> freeUpStatus{0};  // 0 idle, 1 a release under way
    Observable<QStringList> releaseTimeList;
    qint64 nextTime = 0;  // seconds since the epoch
    Observable<bool> releaseStateLoaded{false};
    Observable<int> hoveredCard{0};  // 0 none, 1 quota, 2 migration, 3 free-up

    storage_quota::Bounds bounds() const { return {folderSize(), maxStorageSize}; }
};

// The logic of the storage settings page: the quota, the free-up and the migration of
// the storage folder. One instance serves the page while it is registered; views pass
// themselves as the context of the dialogs and toasts they start.
class SetStorageController : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SetStorageController)
public:
    // How long after a change the quota field is checked.
    static constexpr std::chrono::seconds kInputCheckDelay{2};
    // A failed copy below this many bytes is removed at once.
    static constexpr double kKeepPartialCopyBytes = 5.0 * 1073741824.0;

    explicit SetStorageController(std::unique_ptr<StorageDisks> disks = nullptr,
                                  QObject* parent = nullptr);
    ~SetStorageController() override;

    // The registered controller; registers one (and runs its start-up) on first use.
    static SetStorageController& find();

    SetStoragePageState& state() { return _state; }

    // Start-up: the configured quota and folder, then the folder size and bounds.
    QCoro::Task<> onInit();
    // `context`, when shown, is the page: a release still under way is followed again from
    // it (its query stops while the page is away).
    void onVisibilityChanged(bool visible, QWidget* context = nullptr);

    // The page's changes of the storage configuration and of the node that runs on it, one
    // at a time across the page: the quota save, the free-up's start and the folder move,
    // the move up to its end (its dialog gone, its copy, commit and restart returned). A
    // request while one runs starts nothing and answers false; the page shows the action
    // busy on each of their buttons.
    async::ExclusiveAction& storageChange() { return *_storageChange; }
    bool saveQuota(QWidget* context);
    bool freeUpSpace(QWidget* context);
    bool changeFolder(QWidget* context);

    // Quota.
    QCoro::Task<> onChangeStorage(QWidget* context);
    // Schedules the field's check two seconds after a change; runs are not merged.
    void scheduleInputHandle(QWidget* context);
    void inputHandle(QWidget* context);
    QCoro::Task<> upDataStorage();
    QCoro::Task<bool> refreshLeftDiskSize(QString path);
    QCoro::Task<> loadFolderSize();

    // Free-up.
    QCoro::Task<> onFreeUpSpace(QWidget* context);
    QCoro::Task<> reqFreeUpDisk(QWidget* context);
    void stateFreeUpDiskResp();

    // Migration: the card's button, then the dialog's callbacks.
    QCoro::Task<> onDataMigration(QWidget* context);
    QCoro::Task<> onDataMigrationStartCopy(QString oldPath, QString newPath, QString target);
    QCoro::Task<> onDataMigrationReCopy(QString oldPath, QString newPath);
    QCoro::Task<> onDataMigrationFail(int code, QString oldPath, QString newPath, QWidget* context);

signals:
    // A flow the migration's dialog started (its copy, commit or end) has returned.
    void migrationFlowEnded();

private:
    class MigrationFlow;
    // The folder move as one change: the card's flow, then the move until it has ended.
    QCoro::Task<> changeFolderToItsEnd(QWidget* context);
    QCoro::Task<> migrationEnded();
    // Asks to start (or stop) the storage node first; true once it was started (stopped).
    QCoro::Task<bool> startAction(QWidget* context, QString title, QString message, bool start);
    void showSizeWarning(async::ViewGuard<QWidget>& view, const QString& text);
    QCoro::Task<> applyStorageChange(QWidget* context, double value);
    // Makes sure the node runs with what was just written, then tells the page and reads
    // the quota and folder back.
    QCoro::Task<> restartAndRefresh(QWidget* context, QString titleKey);
    // The free-up card's button: a stopped node is started first, then the size is asked.
    QCoro::Task<> freeUp(QWidget* context);
    QCoro::Task<> onDataMigrationSelectFolder(QWidget* context);
    QCoro::Task<> onDataMigrationPreparing(QWidget* context, QString newPath);
    QCoro::Task<> onDataMigrationError(int kind, QString oldPath, QString newPath);
    // Makes the migration's target when missing (recorded as the client's) and holds it.
    Result<> holdTarget(const QString& target);
    // Writes the configuration that names the new folder and records the migration.
    QCoro::Task<Result<>> commitMigration(QString oldPath, QString newPath);
    // The commit a finished copy runs; a retry's first points the paths at the new folder.
    StorageMigration::Commit commitOf(QString oldPath, QString newPath, bool retry);
    // After a committed migration: the old folder, through the guarded delete.
    QCoro::Task<> removeOldFolder(QString oldPath);
    void restoreStoragePath(const QString& oldPath);
    QCoro::Task<> openFreeSpaceDialog(QWidget* context);
    void queryStateFreeUpDisk(QWidget* context);
    QCoro::Task<> freeUpQueryTick(QWidget* context);
    QCoro::Task<> releaseTick();
    bool nodeRuns() const;
    bool nodeStopped() const;
    DaemonService* daemon() const;
    StorageService* storageService() const;

    SetStoragePageState _state;
    GlobalService* _global;
    std::unique_ptr<StorageDisks> _disks;
    std::unique_ptr<ClockTimer> _freeUpQueryTimer;
    std::unique_ptr<ClockTimer> _releaseTimer;
    // A query of each poll is on its way: the poll's next ticks are skipped.
    bool _freeUpQueryWaiting = false;
    bool _releaseQueryWaiting = false;
    // The folder the user picked for the running migration (the target's parent).
    QString _pickedParent;
    // The running migration's target, held from its root down until the move is over.
    platform::StorageFolder _target;
    // The migration's dialog while it is open, and how many of the flows it started run.
    QPointer<QWidget> _migrationDialog;
    int _migrationFlows = 0;
    async::ExclusiveAction* _storageChange;
    // Last, so that it ends first: a flow waiting when the controller goes returns there.
    async::TaskOwner _owner;
};
