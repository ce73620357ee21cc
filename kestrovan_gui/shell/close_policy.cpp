#include "shell/close_policy.h"

#include "grpc_client.h"
#include "notifications/notification_card.h"
#include "notifications/notification_stack.h"
#include "settings/gui_preference_store.h"
#include "shell/before_quit_dialog.h"
#include "vm_providers.h"

#include <algorithm>

namespace kestrovan {

namespace {

// The stop call as the operation card's result; calls `done` after a success.
QCoro::Task<Result<QString>> stopEverything(GrpcClient& client, std::function<void()> done) {
    auto call = client.stop({});
    auto reply = co_await std::move(call);
    if (!reply)
        co_return fail(QStringLiteral("Failed to stop all instances: ") + reply.error().message);
    done();
    co_return QStringLiteral("Stopped all instances");
}

}  // namespace

ClosePolicy::ClosePolicy(ProviderContainer& providers, NotificationStack& notifications,
                         QWidget* dialogParent, std::function<void()> destroyWindow,
                         QObject* parent)
    : QObject(parent),
      m_providers(providers),
      m_notifications(notifications),
      m_dialogParent(dialogParent),
      m_destroyWindow(std::move(destroyWindow)) {}

void ClosePolicy::onWindowClose() {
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
        store(remember ? QStringLiteral("stop") : QStringLiteral("ask"));
        stopAllInstances();
        m_dialog->close();
    });
    connect(m_dialog, &BeforeQuitDialog::keepChosen, this, [this](bool remember) {
        store(remember ? QStringLiteral("nothing") : QStringLiteral("ask"));
        m_dialog->close();
        m_destroyWindow();
    });
    m_dialog->open();
}

void ClosePolicy::store(const QString& choice) {
    if (const Result<> stored = setGuiSetting(m_providers, kOnAppCloseKey, choice); !stored)
        m_notifications.add(NotificationCard::error(
            QStringLiteral("Failed to set the close behaviour: ") + stored.error().message));
}

void ClosePolicy::stopAllInstances() {
    auto operation = stopEverything(grpcClientProvider(m_providers), m_destroyWindow);
    m_notifications.add(NotificationCard::operation(QStringLiteral("Stopping all instances"),
                                                    std::move(operation)));
}

}  // namespace kestrovan
