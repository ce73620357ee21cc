#include "page/setting/set_storage_controller.h"

#include "common/clock.h"
#include "config/daemon_config.h"
#include "controllers/locale_controller.h"
#include "l10n/translation.h"
#include "page/setting/migrate_dialog.h"
#include "page/setting/storage_disks.h"
#include "platform/storage_folder.h"
#include "services/daemon_service.h"
#include "services/global_service.h"
#include "services/storage_migration.h"
#include "services/storage_service.h"
#include "utils/async.h"
#include "utils/console.h"
#include "utils/file_helper.h"
#include "utils/preference_keys.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"
#include "utils/string_extension.h"
#include "widgets/folder_picker.h"
#include "widgets/loading_indicator.h"
#include "widgets/message_dialog.h"
#include "widgets/storage_start_question.h"
#include "widgets/toast_helper.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <nlohmann/json.hpp>

#include <cmath>
#include <memory>
#include <optional>

namespace {

void store(const TextPreference& pref, const QString& value) {
    PreferencesHelper::setString(QString::fromLatin1(pref.key), value);
}

DaemonConfig* config() { return DaemonConfig::getInstance().value_or(nullptr); }

// The confirmation before the storage node is started or stopped.
MessageDialogConfig actionQuestion(const QString& title, const QString& message) {
    MessageDialogConfig question;
    question.title = title;
    question.message = message;
    question.buttonText = l10n::text("confirm");
    question.cancelButtonText = l10n::text("cancel");
    question.iconType = DialogIconType::error;
    question.width = 320;
    return question;
}

// Writes the node's configuration, then reads it back whatever the write's exit code: a
// failed write leaves the values the node really has. The write's exit code.
QCoro::Task<int> writeAndReload(DaemonService& node) {
    auto writing = node.writeDaemonCfgs();
    const int code = co_await std::move(writing);
    auto reloading = node.loadDaemonConfig();
    co_await std::move(reloading);
    co_return code;
}

// Moves the storage folder and commits the move; a storage folder that does not exist yet
// has nothing to copy and is committed at once. The copy's answer ("ok", "kill", "cancel").
QCoro::Task<QString> copyOrCommit(QString oldPath, QString target,
                                  StorageMigration::Commit commit) {
    if (QFileInfo(oldPath).isDir()) {
        auto moving = StorageMigration::moveFolder(oldPath, target, commit);
        const QString result = co_await std::move(moving);
        co_return result;
    }
    auto committing = commit();
    const Result<> done = co_await std::move(committing);
    const QString result = done ? QStringLiteral("ok") : QStringLiteral("kill");
    store(Prefs::copyFileStatus, result);
    co_return result;
}

QString absoluteClean(const QString& path) {
    return QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(path)).absoluteFilePath());
}

}  // namespace

// One flow that the migration's dialog started: the move lasts while any runs.
class SetStorageController::MigrationFlow {
public:
    explicit MigrationFlow(SetStorageController* controller) : _controller(controller) {
        ++controller->_migrationFlows;
    }
    ~MigrationFlow() {
        if (!_controller) return;
        --_controller->_migrationFlows;
        emit _controller->migrationFlowEnded();
    }
    MigrationFlow(const MigrationFlow&) = delete;
    MigrationFlow& operator=(const MigrationFlow&) = delete;

private:
    QPointer<SetStorageController> _controller;
};

SetStorageController::SetStorageController(std::unique_ptr<StorageDisks> disks, QObject* parent)
    : QObject(parent),
      _global(Registry::instance().find<GlobalService>()),
      _disks(disks ? std::move(disks) : std::make_unique<StorageDisks>()),
      _storageChange(new async::ExclusiveAction(QStringLiteral("storage change"), this)) {}

SetStorageController::~SetStorageController() = default;

bool SetStorageController::saveQuota(QWidget* context) {
    return _storageChange->trigger([this, context] { return onChangeStorage(context); });
}

bool SetStorageController::freeUpSpace(QWidget* context) {
    return _storageChange->trigger([this, context] { return onFreeUpSpace(context); });
}

bool SetStorageController::changeFolder(QWidget* context) {
    return _storageChange->trigger([this, context] { return changeFolderToItsEnd(context); });
}

QCoro::Task<> SetStorageController::changeFolderToItsEnd(QWidget* context) {
    const QPointer<SetStorageController> self(this);
    auto changing = onDataMigration(context);
    co_await std::move(changing);
    if (!self) co_return;
    auto ending = migrationEnded();
    co_await std::move(ending);
}

QCoro::Task<> SetStorageController::migrationEnded() {
    while (_migrationDialog || _migrationFlows > 0) {
        auto waiting = _owner.signal(this, &SetStorageController::migrationFlowEnded);
        if (!co_await std::move(waiting)) co_return;
    }
}

SetStorageController& SetStorageController::find() {
    Registry& registry = Registry::instance();
    if (SetStorageController* registered = registry.find<SetStorageController>())
        return *registered;
    SetStorageController& controller = registry.put(std::make_unique<SetStorageController>());
    async::fireAndForget(controller.onInit(), QStringLiteral("SetStorageController.onInit"));
    return controller;
}

bool SetStorageController::nodeRuns() const {
    return _global && _global->isEdgeRunning() && _global->isEdgeOnline();
}

bool SetStorageController::nodeStopped() const {
    return !_global || (!_global->isEdgeRunning() && !_global->isEdgeOnline());
}

DaemonService* SetStorageController::daemon() const {
    return dynamic_cast<DaemonService*>(Registry::instance().find<DaemonServicePort>());
}

StorageService* SetStorageController::storageService() const {
    return Registry::instance().find<StorageService>();
}

QCoro::Task<> SetStorageController::onInit() {
    if (DaemonConfig* cfg = config()) {
        _state.storageGB.set(cfg->storageGB());
        _state.storagePath.set(cfg->storagePath());
    }
    auto loading = _owner.wait(loadFolderSize(), QStringLiteral("storage folder size"));
    if (!co_await std::move(loading)) co_return;
    auto refreshing = refreshLeftDiskSize(_state.storagePath());
    co_await std::move(refreshing);
}

QCoro::Task<> SetStorageController::loadFolderSize() {
    auto measuring = _owner.wait(_disks->folderSize(_state.storagePath()),
                                 QStringLiteral("storage folder size"));
    const std::optional<double> size = co_await std::move(measuring);
    if (size) _state.folderSize.set(*size);
}

QCoro::Task<bool> SetStorageController::refreshLeftDiskSize(QString path) {
    if (path.isEmpty()) co_return false;
    auto loading = _owner.wait(loadFolderSize(), QStringLiteral("storage folder size"));
    if (!co_await std::move(loading)) co_return false;
    auto asking = _owner.wait(_disks->maxEnabledDiskSize(path), QStringLiteral("disk free space"));
    const std::optional<double> free = co_await std::move(asking);
    if (!free) co_return false;
    const storage_quota::Bounds bounds = storage_quota::boundsFor(_state.folderSize(), *free);
    _state.maxStorageSize = bounds.maxStorageSize;
    _state.sizeRangeHint.set(bounds.rangeHint());
    _state.quotaText.set(QString::number(_state.storageGB()));
    co_return true;
}

void SetStorageController::onVisibilityChanged(bool visible, QWidget* context) {
    printToConsole(QStringLiteral("组件可见性: ") +
                   (visible ? QStringLiteral("可见") : QStringLiteral("不可见")));
    _state.releaseStateLoaded.set(false);
    if (visible) {
        // A release that was under way when the page went is followed again, so that its
        // end frees the button.
        if (_state.freeUpStatus() != 0) queryStateFreeUpDisk(context);
        stateFreeUpDiskResp();
        async::fireAndForget(loadFolderSize(),
                             QStringLiteral("SetStorageController.loadFolderSize"));
        return;
    }
    _state.releaseTimeList.set({});
    if (_releaseTimer) _releaseTimer->stop();
    if (_freeUpQueryTimer) _freeUpQueryTimer->stop();
}

void SetStorageController::showSizeWarning(async::ViewGuard<QWidget>& view, const QString& text) {
    QWidget* shown = view.land();
    if (!shown) return;
    ToastHelper::dismiss();
    ToastHelper::show(shown, ToastConfig::warning(), text, l10n::text("msg_dialog_error"));
}

void SetStorageController::scheduleInputHandle(QWidget* context) {
    QPointer<QWidget> view(context);
    // Each change has its own timer: the checks are not merged.
    ClockTimer* timer = Clock::instance().createTimer(this).release();
    connect(timer, &ClockTimer::timeout, this, [this, view, timer] {
        timer->deleteLater();
        inputHandle(view);
    });
    timer->start(kInputCheckDelay, false);
}

void SetStorageController::inputHandle(QWidget* context) {
    // Checked two seconds after the typing: a page closed since then is told nothing.
    async::ViewGuard<QWidget> view(context, QStringLiteral("quota field check"));
    const storage_quota::Rewrite rewrite =
        storage_quota::rewriteTyped(_state.storageInput(), _state.bounds());
    if (rewrite.warning) showSizeWarning(view, *rewrite.warning);
    if (rewrite.text) _state.storageInput.set(*rewrite.text);
}

QCoro::Task<> SetStorageController::onChangeStorage(QWidget* context) {
    async::ViewGuard<QWidget> view(context, QStringLiteral("quota save"));
    DaemonConfig* cfg = config();
    if (!cfg) {
        showSizeWarning(view, l10n::text("msg_dialog_operationFailed"));
        co_return;
    }
    const storage_quota::SaveCheck check =
        storage_quota::checkSave(_state.storageInput(), cfg->storageGB(), _state.bounds());
    if (const QString* warning = std::get_if<QString>(&check)) {
        showSizeWarning(view, *warning);
        co_return;
    }
    const double value = std::get<double>(check);
    if (!nodeRuns()) {
        auto asking = startAction(view.get(), l10n::text("msg_dialog_start_continue"),
                                  l10n::text("msg_dialog_change_space"), true);
        if (!co_await std::move(asking) || !nodeRuns()) co_return;
    }
    // Awaited here, so that the save stays busy until the node runs with the new quota.
    auto applying = applyStorageChange(view.get(), value);
    co_await std::move(applying);
}

QCoro::Task<> SetStorageController::applyStorageChange(QWidget* context, double value) {
    async::ViewGuard<QWidget> view(context, QStringLiteral("quota save"));
    DaemonConfig* cfg = config();
    DaemonService* node = daemon();
    if (!cfg || !node) {
        showSizeWarning(view, l10n::text("msg_dialog_operationFailed"));
        co_return;
    }
    cfg->setStorageGB(storage_quota::storedGB(value));
    auto writing = _owner.wait(writeAndReload(*node), QStringLiteral("quota save"));
    const std::optional<int> code = co_await std::move(writing);
    if (!code) co_return;
    if (*code != 0) {
        showSizeWarning(view, l10n::text("msg_dialog_operationFailed") +
                                  QStringLiteral(" exit code ") + QString::number(*code));
        co_return;
    }
    auto restarting = restartAndRefresh(view.get(), QStringLiteral("settings_storage_max_space"));
    co_await std::move(restarting);
}

QCoro::Task<> SetStorageController::restartAndRefresh(QWidget* context, QString titleKey) {
    async::ViewGuard<QWidget> view(context, QStringLiteral("storage node restart"));
    StorageService* service = storageService();
    if (!service) co_return;
    // The restart calls its action last, as it ends: the page is told after the wait, and
    // only while this controller still lives.
    auto ran = std::make_shared<bool>(false);
    auto restarting = _owner.wait(service->onRestartAfter(context, [ran] { *ran = true; }),
                                  QStringLiteral("storage node restart"));
    if (!co_await std::move(restarting) || !*ran) co_return;
    if (QWidget* shown = view.land())
        ToastHelper::showSuccess(shown, l10n::text("msg_dialog_change_ok"), l10n::text(titleKey));
    auto refreshing = upDataStorage();
    co_await std::move(refreshing);
}

QCoro::Task<> SetStorageController::upDataStorage() {
    _state.storageInput.set(QString());
    if (DaemonConfig* cfg = config()) _state.storageGB.set(cfg->storageGB());
    auto refreshing = refreshLeftDiskSize(_state.storagePath());
    co_await std::move(refreshing);
}

QCoro::Task<bool> SetStorageController::startAction(QWidget* context, QString title,
                                                    QString message, bool start) {
    if (start) {
        auto starting =
            _owner.wait(confirmAndStartStorage(this, context, actionQuestion(title, message)),
                        QStringLiteral("storage node start"));
        const std::optional<Result<bool>> started = co_await std::move(starting);
        if (!started) co_return false;
        if (!*started) {
            // Nothing follows a start that broke off.
            async::reportFailure(QStringLiteral("startEarningProcess"), started->error().message);
            co_return false;
        }
        co_return **started;
    }
    auto asking = _owner.wait(MessageDialog::show(actionQuestion(title, message), context),
                              QStringLiteral("storage node stop"));
    const std::optional<DialogChoice> choice = co_await std::move(asking);
    if (choice != DialogChoice::confirm) co_return false;
    StorageService* service = storageService();
    if (!service) co_return false;
    auto stopping = _owner.wait(service->stopEarningProcess(), QStringLiteral("storage node stop"));
    co_return co_await std::move(stopping);
}

// ---------------------------------------------------------------- migration

QCoro::Task<> SetStorageController::onDataMigration(QWidget* context) {
    async::ViewGuard<QWidget> view(context, QStringLiteral("storage folder change"));
    // The data is never copied while the node runs.
    if (!nodeStopped()) {
        auto asking = startAction(context, l10n::text("settings_storage_stop_node"),
                                  l10n::text("settings_storage_stop_node_continue"), false);
        if (!co_await std::move(asking) || !nodeStopped()) co_return;
        // No picker opens for a page that went while the node stopped.
        if (!view.land()) co_return;
    }
    // Awaited here, so that the change stays busy while the picker is open.
    auto selecting = onDataMigrationSelectFolder(view.get());
    co_await std::move(selecting);
}

QCoro::Task<> SetStorageController::onDataMigrationSelectFolder(QWidget* context) {
    async::ViewGuard<QWidget> view(context, QStringLiteral("storage folder change"));
    auto picking =
        _owner.wait(FolderPicker::selectFolder(context), QStringLiteral("folder picker"));
    const std::optional<QString> newPath = co_await std::move(picking);
    if (!newPath || newPath->isEmpty()) co_return;
    // A folder picked for a page that has gone moves nothing.
    if (!view.land()) co_return;
    if (*newPath == _state.storagePath()) {
        showSizeWarning(view, l10n::text("settings_storage_select_path_error"));
        co_return;
    }
    // A plain text prefix: a sibling whose name begins with the current name is refused too.
    if (absoluteClean(*newPath).startsWith(absoluteClean(_state.storagePath()))) {
        showSizeWarning(view, l10n::text("settings_storage_select_path_error2"));
        co_return;
    }
    if (QFileInfo::exists(*newPath)) {
        showSizeWarning(view, l10n::text("settings_storage_select_path_error3"));
        co_return;
    }
    auto asking =
        _owner.wait(_disks->maxEnabledDiskSize(*newPath), QStringLiteral("disk free space"));
    const std::optional<double> free = co_await std::move(asking);
    if (!free) co_return;
    if (*free < 2) {
        showSizeWarning(view,
                        l10n::text("settings_storage_select_path_error4") + QStringLiteral("2GB"));
        co_return;
    }
    auto preparing = onDataMigrationPreparing(view.get(), *newPath);
    co_await std::move(preparing);
}

QCoro::Task<> SetStorageController::onDataMigrationPreparing(QWidget* context, QString newPath) {
    async::ViewGuard<QWidget> view(context, QStringLiteral("storage folder change"));
    DaemonConfig* cfg = config();
    if (!cfg) co_return;
    const QString oldPath = convertToWinPath(cfg->storagePath());
    printToConsole(QStringLiteral("旧数据：") + oldPath + QStringLiteral("新数据：") + newPath);
    // Nothing of the move reaches the shared configuration before it is decided: the node's
    // configuration names the new folder only once the copy is verified (the commit).
    const QString target = newPath;
    if (const Result<> held = holdTarget(target); !held) {
        showSizeWarning(
            view, l10n::text("settings_storage_select_path_error5").arg(held.error().message));
        co_return;
    }
    _pickedParent = QFileInfo(QDir::fromNativeSeparators(target)).absolutePath();
    auto asking = _owner.wait(_disks->diskSpace(target), QStringLiteral("disk free space"));
    const std::optional<double> free = co_await std::move(asking);
    if (!free) co_return;
    auto measuring =
        _owner.wait(_disks->folderSize(oldPath), QStringLiteral("storage folder size"));
    const std::optional<double> size = co_await std::move(measuring);
    if (!size) co_return;
    if (*size > *free) {
        showSizeWarning(view, l10n::text("settings_storage_select_path_error4") +
                                  storage_quota::numberText(*size) + QStringLiteral("GB"));
        _target = {};
        co_return;
    }
    auto refreshing = _owner.wait(refreshLeftDiskSize(newPath), QStringLiteral("disk free space"));
    if (!co_await std::move(refreshing)) co_return;
    // The page went while the folders were measured: no dialog opens over another view,
    // and the move is given up as a closed dialog gives it up.
    if (!view.land()) {
        auto closing = onDataMigrationFail(MigrateDialog::kClosed, oldPath, newPath, nullptr);
        co_await std::move(closing);
        co_return;
    }
    _state.storagePath.set(newPath);
    // The dialog may outlive this controller: its callbacks reach it through a weak pointer.
    QPointer<SetStorageController> self(this);
    QPointer<QWidget> page(view.get());
    MigrateDialog::Actions actions;
    actions.onResult = [self, oldPath, newPath, page](int code) {
        if (self)
            async::fireAndForget(self->onDataMigrationFail(code, oldPath, newPath, page),
                                 QStringLiteral("onDataMigrationFail"));
    };
    actions.onReCopy = [self, oldPath, newPath] {
        if (self)
            async::fireAndForget(self->onDataMigrationReCopy(oldPath, newPath),
                                 QStringLiteral("onDataMigrationReCopy"));
    };
    actions.onStartCopy = [self, oldPath, newPath, target] {
        if (self)
            async::fireAndForget(self->onDataMigrationStartCopy(oldPath, newPath, target),
                                 QStringLiteral("onDataMigrationStartCopy"));
    };
    MigrateDialog* dialog =
        MigrateDialog::show(view.get(), oldPath, target, *size, std::move(actions));
    if (!dialog) {
        restoreStoragePath(oldPath);
        _target = {};
        co_return;
    }
    // The move lasts until its dialog has gone and what the dialog started has returned.
    _migrationDialog = dialog;
    const auto ended = [this] {
        _migrationDialog = nullptr;
        emit migrationFlowEnded();
    };
    connect(dialog, &MigrateDialog::closed, this, ended);
    connect(dialog, &QObject::destroyed, this, ended);
}

Result<> SetStorageController::holdTarget(const QString& target) {
    // Made through the handles of the levels above, so that no level can be re-pointed
    // while the elevated client writes there; a folder found in place is not the client's.
    // A hold of the same folder from before goes first: Windows opens a folder once.
    _target = {};
    platform::StorageFolder held =
        platform::openStorageFolder(std::filesystem::path(target.toStdU16String()), true);
    if (held.path.empty()) return fail(QString::fromUtf8(held.error.c_str()));
    if (held.made) StorageMigration::recordMadeFolder(held.identity);
    _target = std::move(held);
    return {};
}

QCoro::Task<Result<>> SetStorageController::commitMigration(QString oldPath, QString newPath) {
    DaemonService* node = daemon();
    if (!node) co_return fail(QStringLiteral("no storage node service"));
    // Decided: the copy is verified. Set and written in one step, then read back.
    if (DaemonConfig* cfg = config()) cfg->setStoragePath(newPath);
    auto writing = writeAndReload(*node);
    const int code = co_await std::move(writing);
    // On failure the reload has put the old folder back: the node keeps using it.
    if (code != 0)
        co_return fail(QStringLiteral("the storage node did not take the new folder: ") +
                       QString::number(code));
    store(Prefs::oldPath, oldPath);
    store(Prefs::newStorePath, newPath);
    co_return Result<>{};
}

StorageMigration::Commit SetStorageController::commitOf(QString oldPath, QString newPath,
                                                        bool retry) {
    // The copy calls the commit when it has ended, which may be after this controller.
    QPointer<SetStorageController> self(this);
    return [self, oldPath, newPath, retry]() -> QCoro::Task<Result<>> {
        const Result<> gone = fail(QStringLiteral("the settings went away"));
        if (!self) co_return gone;
        if (retry) {
            // The failure before had put the old folder back: a second after the copy,
            // the page and the configuration take the new one.
            auto pause = self->_owner.sleep(std::chrono::seconds(1));
            if (!co_await std::move(pause)) co_return gone;
            if (DaemonConfig* cfg = config()) cfg->setStoragePath(newPath);
            self->_state.storagePath.set(newPath);
        }
        auto committing = self->commitMigration(oldPath, newPath);
        Result<> done = co_await std::move(committing);
        co_return done;
    };
}

QCoro::Task<> SetStorageController::onDataMigrationStartCopy(QString oldPath, QString newPath,
                                                             QString target) {
    const MigrationFlow flow(this);
    auto copying = _owner.wait(copyOrCommit(oldPath, target, commitOf(oldPath, newPath, false)),
                               QStringLiteral("storage folder copy"));
    const std::optional<QString> result = co_await std::move(copying);
    if (!result) co_return;
    if (*result == QLatin1String("ok")) {
        _target = {};  // the node holds it from its next start
        auto removing = removeOldFolder(oldPath);
        co_await std::move(removing);
    } else if (*result == QLatin1String("kill")) {
        store(Prefs::failurePath, newPath);
        auto handling = onDataMigrationError(1, oldPath, newPath);
        co_await std::move(handling);
    } else if (*result == QLatin1String("cancel")) {
        store(Prefs::cancelPath, newPath);
        auto handling = onDataMigrationError(2, oldPath, newPath);
        co_await std::move(handling);
    }
    // Any other answer: the copy could not start; the dialog keeps following the target.
}

QCoro::Task<> SetStorageController::onDataMigrationReCopy(QString oldPath, QString newPath) {
    const MigrationFlow flow(this);
    // A small failed copy was removed: the retry makes its folder again, as the client's.
    if (const Result<> held = holdTarget(newPath); !held) {
        printToConsole(QStringLiteral("onDataMigrationReCopy: ") + held.error().message);
        store(Prefs::copyFileStatus, QStringLiteral("kill"));
        store(Prefs::failurePath, newPath);
        auto handling = onDataMigrationError(1, oldPath, newPath);
        co_await std::move(handling);
        co_return;
    }
    auto moving = _owner.wait(
        StorageMigration::moveFolder(oldPath, newPath, commitOf(oldPath, newPath, true)),
        QStringLiteral("storage folder copy"));
    const std::optional<QString> result = co_await std::move(moving);
    if (!result) co_return;
    if (*result == QLatin1String("ok")) {
        _target = {};  // the node holds it from its next start
        auto removing = removeOldFolder(oldPath);
        co_await std::move(removing);
        co_return;
    }
    // A retry that cannot start counts as a failure.
    if (*result == QLatin1String("cancel") ||
        PreferencesHelper::value(Prefs::copyFileStatus) == QLatin1String("cancel")) {
        store(Prefs::copyFileStatus, QStringLiteral("cancel"));
        store(Prefs::cancelPath, newPath);
        auto handling = onDataMigrationError(2, oldPath, newPath);
        co_await std::move(handling);
        co_return;
    }
    store(Prefs::copyFileStatus, QStringLiteral("kill"));
    store(Prefs::failurePath, newPath);
    auto handling = onDataMigrationError(1, oldPath, newPath);
    co_await std::move(handling);
}

QCoro::Task<> SetStorageController::removeOldFolder(QString oldPath) {
    // `copyFileStatus` keeps "ok" for the dialog, which reads it a second later; the
    // next start's clean-up clears it (and removes the old folder, should this fail).
    auto removing =
        StorageMigration::removeLeftover(oldPath, StorageMigration::expectedParentOf(oldPath));
    co_await std::move(removing);
}

void SetStorageController::restoreStoragePath(const QString& oldPath) {
    if (DaemonConfig* cfg = config()) cfg->setStoragePath(oldPath);
    _state.storagePath.set(oldPath);
}

QCoro::Task<> SetStorageController::onDataMigrationError(int kind, QString oldPath,
                                                         QString newPath) {
    restoreStoragePath(oldPath);
    auto refreshing = _owner.wait(refreshLeftDiskSize(oldPath), QStringLiteral("disk free space"));
    if (!co_await std::move(refreshing) || kind != 1) co_return;
    auto measuring = _owner.wait(_disks->folderSize(newPath, QStringLiteral("bytes")),
                                 QStringLiteral("partial copy size"));
    const std::optional<double> bytes = co_await std::move(measuring);
    if (!bytes || *bytes >= kKeepPartialCopyBytes) co_return;
    _target = {};  // the removal holds the folder itself
    auto removing = StorageMigration::removeLeftover(newPath, _pickedParent);
    co_await std::move(removing);
}

QCoro::Task<> SetStorageController::onDataMigrationFail(int code, QString oldPath, QString newPath,
                                                        QWidget* context) {
    const MigrationFlow flow(this);
    // The dialog has ended: the move is over, done or given up.
    _target = {};
    if (code == MigrateDialog::kClosed) {
        restoreStoragePath(oldPath);
        auto refreshing =
            _owner.wait(refreshLeftDiskSize(oldPath), QStringLiteral("disk free space"));
        if (!co_await std::move(refreshing)) co_return;
        auto removing = StorageMigration::removeLeftover(newPath, _pickedParent);
        co_await std::move(removing);
        co_return;
    }
    if (code != MigrateDialog::kFinishPressed) co_return;
    auto restarting = restartAndRefresh(context, QStringLiteral("settings_storage_data_migration"));
    co_await std::move(restarting);
}
