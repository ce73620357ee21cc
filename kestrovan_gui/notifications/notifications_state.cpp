#include "notifications/notifications_state.h"

#include "common/task_owner.h"

#include <algorithm>

namespace kestrovan {

std::shared_ptr<const SimpleNotification> errorNotification(QString text) {
    return std::make_shared<const SimpleNotification>(
        std::move(text), NotificationIcon::CancelOutlined, QColor(Qt::red), true, 1.0);
}

void OperationOutcome::finish(Result<QString> result) {
    m_result = std::move(result);
    Q_EMIT finished();
}

// A copy each time: QCoro's `co_return` of an lvalue moves from it, which would empty the
// card's own outcome.
QCoro::Task<Result<QString>> OperationOutcome::wait() {
    if (m_result) co_return Result<QString>(*m_result);
    auto finishing = async::nextSignal(this, &OperationOutcome::finished);
    // The outcome can go before the wait has seen its end (its notification was dropped):
    // the wait ends then too, and reads nothing of it.
    if (const bool came = co_await finishing; !came)
        co_return fail(QStringLiteral("The operation's notification went away"));
    co_return Result<QString>(*m_result);
}

QCoro::Task<bool> endOf(std::shared_ptr<OperationOutcome> outcome) {
    if (!outcome) co_return false;
    auto ended = outcome->wait();
    const Result<QString> result = co_await std::move(ended);
    co_return result.has_value();
}

void NotificationsCell::add(std::shared_ptr<const Notification> notification) {
    NotificationList next = get();
    next.push_back(std::move(notification));
    set(std::move(next));
}

void NotificationsCell::remove(const Notification* notification) {
    NotificationList next = get();
    const auto found = std::find_if(next.begin(), next.end(),
                                    [&](const auto& entry) { return entry.get() == notification; });
    if (found == next.end()) return;
    next.erase(found);
    set(std::move(next));
}

std::shared_ptr<NotificationsCell> notificationsProvider(ProviderContainer& container) {
    return container.family<NotificationsCell>(
        QStringLiteral("notificationsProvider"), QString(),
        [] { return std::make_unique<NotificationsCell>(); });
}

}  // namespace kestrovan
