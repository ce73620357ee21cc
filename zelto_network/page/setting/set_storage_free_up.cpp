// The free-up card's operations of the storage settings controller: the request, the
// 2-second poll that follows it and the 500 ms poll of the next allowed release.

#include "page/setting/set_storage_controller.h"

#include "common/clock.h"
#include "controllers/locale_controller.h"
#include "l10n/translation.h"
#include "page/setting/free_space_dialog.h"
#include "page/setting/storage_disks.h"
#include "services/daemon_service.h"
#include "services/global_service.h"
#include "services/storage_reply.h"
#include "utils/async.h"
#include "utils/console.h"
#include "utils/time_utils.h"
#include "widgets/toast_helper.h"

#include <QDateTime>
#include <QPointer>

#include <functional>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// The reply's code; a failed call or a reply without a numeric code counts as -1.
qint64 codeOf(const Result<Json>& reply) {
    if (!reply || !reply->is_object()) return -1;
    return storage_reply::codeOf(*reply).value_or(-1);
}

// The reply's message; empty when it has none or it is no text.
QString messageOf(const Result<Json>& reply) {
    if (!reply) return reply.error().message;
    if (!reply->is_object()) return QString();
    return storage_reply::messageOf(*reply).value_or(std::nullopt).value_or(QString());
}

QString storageReplyText(const Result<Json>& reply) {
    return reply ? QString::fromStdString(reply->dump()) : reply.error().message;
}

// Two refusals of the storage library read better as fixed Chinese texts.
QString shownRefusal(const QString& message, bool chinese) {
    if (!chinese) return message;
    if (message == QLatin1String("please start edge service first"))
        return QStringLiteral("请先启动节点服务");
    if (message == QLatin1String("request free up disk error Less than 1 days have passed "
                                 "since the last release"))
        return QStringLiteral("距上次发起存储清理请求的时间不足一天，请晚点再试");
    return message;
}

std::optional<qint64> nextTimeOf(const Json& reply) {
    const Result<Json> decoded = storage_reply::dataOf(reply);
    if (!decoded) return std::nullopt;
    const auto next = decoded->find("nextTime");
    if (next == decoded->end() || !next->is_number()) return std::nullopt;
    return next->get<qint64>();
}

}  // namespace

QCoro::Task<> SetStorageController::onFreeUpSpace(QWidget* context) { return freeUp(context); }

QCoro::Task<> SetStorageController::freeUp(QWidget* context) {
    async::ViewGuard<QWidget> view(context, QStringLiteral("free up"));
    if (!nodeRuns()) {
        auto asking = startAction(context, l10n::text("msg_dialog_start_continue"),
                                  l10n::text("msg_dialog_release_space"), true);
        if (!co_await std::move(asking) || !nodeRuns()) co_return;
        // Only when a release is allowed now.
        if (_state.releaseTimeList() != QStringList(QString::fromLatin1("ok"))) co_return;
        // The size is asked on the page that asked for the release, not on another one.
        if (!view.land()) co_return;
    }
    auto opening = openFreeSpaceDialog(view.get());
    co_await std::move(opening);
}

QCoro::Task<> SetStorageController::openFreeSpaceDialog(QWidget* context) {
    // The dialog calls back on its confirm, whenever that comes: a weak pointer each.
    QPointer<QWidget> view(context);
    QPointer<SetStorageController> self(this);
    std::function<void()> onConfirm = [self, view] {
        if (!self) return;
        printToConsole(QStringLiteral("用户输入了: ") + self->_state.freeUpInput() +
                       QStringLiteral("GB"));
        async::fireAndForget(self->reqFreeUpDisk(view), QStringLiteral("reqFreeUpDisk"));
    };
    auto showing = _owner.wait(FreeSpaceDialog::show(context, _state, std::move(onConfirm)),
                               QStringLiteral("free-up dialog"));
    co_await std::move(showing);
}

QCoro::Task<> SetStorageController::reqFreeUpDisk(QWidget* context) {
    async::ViewGuard<QWidget> view(context, QStringLiteral("free up"));
    const QString text = _state.freeUpInput().trimmed();
    if (text.isEmpty()) {
        showSizeWarning(view, l10n::text("settings_storage_freeing_space_null"));
        co_return;
    }
    bool whole = false;
    const qint64 value = text.toLongLong(&whole);
    if (!whole) co_return;
    if (!_global || !_global->isEdgeRunning()) {
        showSizeWarning(view, l10n::text("settings_storage_freeing_space_node_error"));
        co_return;
    }
    if (!_global->isEdgeOnline()) {
        showSizeWarning(view, l10n::text("settings_storage_freeing_space_line_error"));
        co_return;
    }
    if (static_cast<double>(value) > _state.folderSize()) {
        _state.freeUpInput.set(QString());
        showSizeWarning(
            view, l10n::text("settings_storage_max_free_space")
                      .replace(QLatin1Char('*'), storage_quota::numberText(_state.folderSize()) +
                                                     QStringLiteral("GB")));
        co_return;
    }
    DaemonService* node = daemon();
    if (!node) co_return;
    _state.freeUpStatus.set(1);
    auto asking = _owner.wait(node->reqFreeUpDisk(value), QStringLiteral("free up"));
    const std::optional<Result<Json>> reply = co_await std::move(asking);
    if (!reply) co_return;
    printToConsole(QStringLiteral("执行释放空间:") + storageReplyText(*reply));
    if (codeOf(*reply) == 0) {
        // Followed whether or not the page is still there: the poll frees the button.
        queryStateFreeUpDisk(view.get());
        co_return;
    }
    _state.freeUpStatus.set(0);
    const bool chinese = LocaleController::isChinese(_global->localeController());
    showSizeWarning(view, shownRefusal(messageOf(*reply), chinese));
}

void SetStorageController::queryStateFreeUpDisk(QWidget* context) {
    // Each tick tells the page that asked, as long as it is there.
    QPointer<QWidget> view(context);
    if (_freeUpQueryTimer) _freeUpQueryTimer->stop();
    _freeUpQueryTimer = Clock::instance().createTimer(this);
    connect(_freeUpQueryTimer.get(), &ClockTimer::timeout, this, [this, view] {
        async::fireAndForget(freeUpQueryTick(view), QStringLiteral("stateFreeUpDisk"));
    });
    _freeUpQueryTimer->start(std::chrono::seconds(2), true);
}

QCoro::Task<> SetStorageController::freeUpQueryTick(QWidget* context) {
    async::ViewGuard<QWidget> view(context, QStringLiteral("free up"));
    DaemonService* node = daemon();
    // A tick while the last query still waits is skipped, as the main loop skips its own.
    if (!node || _freeUpQueryWaiting) co_return;
    _freeUpQueryWaiting = true;
    auto asking = _owner.wait(node->stateFreeUpDisk(), QStringLiteral("free-up state"));
    const std::optional<Result<Json>> reply = co_await std::move(asking);
    if (!reply) co_return;
    printToConsole(QStringLiteral("查询释放状态:") + storageReplyText(*reply));
    _freeUpQueryWaiting = false;
    const bool done = codeOf(*reply) == 0;
    _state.freeUpStatus.set(done ? 0 : 1);
    if (!done) co_return;
    if (_freeUpQueryTimer) _freeUpQueryTimer->stop();
    // Told on the page that asked; a page that has gone gets nothing shown elsewhere.
    if (QWidget* shown = view.land())
        ToastHelper::showSuccess(shown, l10n::text("settings_storage_freeing_space_ok"),
                                 l10n::text("settings_storage_space_release"));
    auto measuring = _owner.wait(_disks->folderSize(_state.storagePath()),
                                 QStringLiteral("storage folder size"));
    const std::optional<double> size = co_await std::move(measuring);
    if (!size) co_return;
    _state.folderSize.set(*size);
    auto refreshing =
        _owner.wait(refreshLeftDiskSize(_state.storagePath()), QStringLiteral("disk free space"));
    if (co_await std::move(refreshing)) stateFreeUpDiskResp();
}

void SetStorageController::stateFreeUpDiskResp() {
    printToConsole(QStringLiteral("stateFreeUpDiskResp:"));
    if (_releaseTimer) _releaseTimer->stop();
    _state.releaseTimeList.set({});
    _releaseTimer = Clock::instance().createTimer(this);
    connect(_releaseTimer.get(), &ClockTimer::timeout, this,
            [this] { async::fireAndForget(releaseTick(), QStringLiteral("stateFreeUpDiskResp")); });
    _releaseTimer->start(std::chrono::milliseconds(500), true);
}

QCoro::Task<> SetStorageController::releaseTick() {
    _state.releaseStateLoaded.set(true);
    if (!nodeRuns()) {
        _state.releaseTimeList.set({QStringLiteral("online")});
        co_return;
    }
    DaemonService* node = daemon();
    if (!node || _releaseQueryWaiting) co_return;
    _releaseQueryWaiting = true;
    auto asking = _owner.wait(node->stateFreeUpDiskResp(), QStringLiteral("next release"));
    const std::optional<Result<Json>> answer = co_await std::move(asking);
    if (!answer) co_return;
    const Result<Json>& reply = *answer;
    printToConsole(QStringLiteral("stateFreeUpDiskResp: ") + storageReplyText(reply));
    _releaseQueryWaiting = false;
    if (codeOf(reply) != 0) {
        _state.releaseTimeList.set({messageOf(reply)});
        co_return;
    }
    const std::optional<qint64> next = nextTimeOf(*reply);
    if (!next) {
        _state.releaseTimeList.set({messageOf(reply)});
        co_return;
    }
    _state.nextTime = *next;
    const QStringList left =
        TimeUtils::getTimeDifferenceString(QDateTime::fromSecsSinceEpoch(*next));
    _state.releaseTimeList.set(left);
    if (left == QStringList{QStringLiteral("ok")} && _releaseTimer) _releaseTimer->stop();
}
