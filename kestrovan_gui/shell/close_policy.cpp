#include "shell/close_policy.h"

#include "common/view_guard.h"
#include "grpc_client.h"
#include "notifications/notifications_state.h"
#include "settings/gui_preference_store.h"
#include "shell/before_quit_dialog.h"
#include "vm_providers.h"

#include <algorithm>

namespace kestrovan {

ClosePolicy::ClosePolicy(ProviderContainer& providers, QWidget* dialogParent,
                         std::function<void()> destroyWindow, QObject* parent)
    : QObject(parent),
      m_providers(providers),
      m_dialogParent(dialogParent),
      m_destroyWindow(std::move(destroyWindow)) {}

void ClosePolicy::onWindowClose() {
    // A close while every instance is being stopped waits for that stop.
    if (m_stopping.running()) return;
    // Starting, restarting, suspending and delayed-shutdown instances do not count.
    const auto& statuses = vmStatusesProvider(m_providers).get();
    const bool anyRunning = std::any_of(statuses.begin(), statuses.end(), [](const auto& entry) {
        return entry.second == InstanceStatus_Status_RUNNING;
    });
    if (!daemonAvailableProvider(m_providers).get() || !anyRunning) {
        m_destroyWindow();
        return;
    }
    const auto setting = guiSettingProvider(m_providers, kOnAppCloseKey);
    const QString choice = setting ? (*setting)->get().value_or(QString()) : QString();
    if (choice == QLatin1String("nothing")) {
        m_destroyWindow();
        return;
    }
    if (choice == QLatin1String("stop")) {
        stopAllInstances();
        return;
    }
    if (m_dialog) m_dialog->deleteLater();
    m_dialog = new BeforeQuitDialog(m_dialogParent);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_dialog, &BeforeQuitDialog::stopChosen, this, [this](bool remember) {
        m_dialog->close();
        if (!store(remember ? QStringLiteral("stop") : QStringLiteral("ask"), remember)) return;
        stopAllInstances();
    });
    connect(m_dialog, &BeforeQuitDialog::keepChosen, this, [this](bool remember) {
        m_dialog->close();
        if (!store(remember ? QStringLiteral("nothing") : QStringLiteral("ask"), remember)) return;
        m_destroyWindow();
    });
    m_dialog->open();
}

bool ClosePolicy::store(const QString& choice, bool remember) {
    // The store is loaded before the window exists; a failed write tells the user itself.
    (void)setGuiSetting(m_providers, kOnAppCloseKey, choice);
    // The queued write would run only as the program quits, where its failure shows
    // nowhere: a choice to remember is written before either road goes on, and when that
    // fails the window stays, its instances untouched, so that the error card is seen.
    return !remember || flushGuiSettings(m_providers).has_value();
}

void ClosePolicy::stopAllInstances() {
    m_stopping.trigger([this] { return stopThenClose(); });
}

QCoro::Task<> ClosePolicy::stopThenClose() {
    // The window closes only after the daemon answered, and stays open after a failure.
    auto stop = grpcClientProvider(m_providers).stop({});
    const auto entry =
        notificationsProvider(m_providers)
            ->addOperation(
                std::move(stop), QStringLiteral("Stopping all instances"),
                [](const auto&) { return QStringLiteral("Stopped all instances"); },
                [](const QString& error) {
                    return QString(QStringLiteral("Failed to stop all instances: ") + error);
                });
    // The window may have gone meanwhile (the program quit another way): then there is
    // nothing left to close.
    async::ViewGuard<ClosePolicy> self(this, QStringLiteral("closing after the stop"));
    const std::shared_ptr<OperationOutcome> outcome = entry->outcome;
    auto stopped = outcome->wait();
    const Result<QString> result = co_await std::move(stopped);
    if (!result) co_return;
    if (ClosePolicy* policy = self.land()) policy->m_destroyWindow();
}

}  // namespace kestrovan
