#include "notifications/update_notifier.h"

#include "vm_providers.h"

#include <QDesktopServices>

#include <google/protobuf/util/message_differencer.h>

#include <algorithm>

namespace kestrovan {

namespace {

class NotifierHolder : public QObject {
public:
    DesktopNotifier* notifier = nullptr;
};

NotifierHolder& notifierHolder(ProviderContainer& container) {
    return container.kept<NotifierHolder>(QStringLiteral("desktopNotifier"),
                                          [] { return std::make_unique<NotifierHolder>(); });
}

}  // namespace

bool UpdateInfoEqual::operator()(const UpdateInfo& a, const UpdateInfo& b) const {
    return google::protobuf::util::MessageDifferencer::Equals(a, b);
}

void UpdateCell::announce(const UpdateInfo& info) {
    const QString version = QString::fromStdString(info.version()).trimmed();
    if (version.isEmpty()) return;
    const std::shared_ptr<NotificationsCell> notifications = notificationsProvider(m_container);
    const NotificationList& shown = notifications->get();
    if (std::any_of(shown.begin(), shown.end(), [&](const auto& entry) {
            const auto* card = dynamic_cast<const UpdateAvailableNotification*>(entry.get());
            return card && UpdateInfoEqual{}(card->info, info);
        }))
        return;
    notifications->add(std::make_shared<const UpdateAvailableNotification>(info));
    set(info);
    if (DesktopNotifier* desktop = notifierHolder(m_container).notifier)
        desktop->show(QStringLiteral("Kestrovan Update Available"),
                      QStringLiteral("Version ") + QString::fromStdString(info.version()) +
                          QStringLiteral(" is available. Click to upgrade now."),
                      [] { launchInstallUrl(); });
}

UpdateCell& updateProvider(ProviderContainer& container) {
    return container.kept<UpdateCell>(QStringLiteral("updateProvider"), [&container] {
        auto cell = std::make_unique<UpdateCell>(container);
        QObject::connect(&grpcClientProvider(container), &GrpcClient::updateInfoReceived,
                         cell.get(), &UpdateCell::announce);
        return cell;
    });
}

void provideDesktopNotifier(ProviderContainer& container, DesktopNotifier* notifier) {
    notifierHolder(container).notifier = notifier;
}

QUrl installUrl() { return QUrl(QStringLiteral("https://velthorne.com/kestrovan/install")); }

void launchInstallUrl() { QDesktopServices::openUrl(installUrl()); }

}  // namespace kestrovan
