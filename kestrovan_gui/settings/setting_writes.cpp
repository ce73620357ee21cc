/*
 * Runs a cell's write as a coroutine and turns a failure into a notification made of the prefix
 * and the error text. One overload hands the task to its caller, who can wait for it; the other
 * detaches it.
 */
#include "settings/setting_writes.h"

#include "notifications/notifications_state.h"
#include "uncaught_errors.h"

#include <QCoro/QCoroTask>

namespace kestrovan {

namespace {

// The cell is held until its write ends.
template <typename SettingCell>
QCoro::Task<> write(ProviderContainer* container, std::shared_ptr<SettingCell> cell, QString value,
                    QString failurePrefix) {
    auto call = cell->write(std::move(value));
    // The frame owns the prefix during this wait, but it only points to the container, which must
    // outlive the write.
    RpcResult<> result = co_await std::move(call);
    if (!result)
        notificationsProvider(*container)
            ->addError(result.error(), [failurePrefix](const QString& error) {
                return QString(failurePrefix + error);
            });
}

}  // namespace

QCoro::Task<> writeDaemonSetting(ProviderContainer& container,
                                 std::shared_ptr<DaemonSettingCell> cell, QString value,
                                 QString failurePrefix) {
    return write(&container, std::move(cell), std::move(value), std::move(failurePrefix));
}

void writeDaemonSetting(ProviderContainer& container, std::shared_ptr<VmResourceCell> cell,
                        QString value, QString failurePrefix) {
    startDetached(write(&container, std::move(cell), std::move(value), std::move(failurePrefix)));
}

}  // namespace kestrovan
