/*
 * Refreshes the notice list from the API, holding calls back by the time of the last fetch, and
 * puts a received list into the observable.
 */
#include "services/notice_controller.h"

#include "common/clock.h"
#include "services/api_service.h"
#include "utils/registry.h"

NoticeController::NoticeController(QObject* parent) : QObject(parent) {}

NoticeController::~NoticeController() = default;

NoticeController* NoticeController::registered() {
    // Also null when the port is registered with another implementation.
    return dynamic_cast<NoticeController*>(Registry::instance().find<NoticeControllerPort>());
}

QCoro::Task<Result<>> NoticeController::getNotice() {
    const QDateTime now = Clock::instance().now();
    // 299 seconds after the last fetch returns at once with success; 300 fetches.
    if (_lastFetchTime &&
        _lastFetchTime->secsTo(now) < std::chrono::seconds(kRefreshInterval).count()) {
        co_return Result<>{};
    }
    _lastFetchTime = now;
    auto fetching = ApiService::notice();
    const Result<std::optional<NoticeBean>> reply = co_await std::move(fetching);
    if (!reply) co_return fail(reply.error().message);
    // A successful reply without a notice bean leaves the list as it was.
    if (*reply) upDataNotices((*reply)->list);
    co_return Result<>{};
}

void NoticeController::upDataNotices(QList<NoticeItemBean> list) { notices.set(std::move(list)); }
