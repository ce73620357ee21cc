/*
 * Turns update news from the daemon client into a stack card, the cell's own state and a desktop
 * notification. The first call of `updateProvider` builds the cell and connects it to the client,
 * so news that arrives before that call does not reach it. From then on `announce` drops blank and
 * repeated versions and passes the rest on in that order.
 */
#include "notifications/update_notifier.h"

#include "vm_providers.h"

#include <QDesktopServices>

#include <google/protobuf/util/message_differencer.h>

namespace kestrovan {

namespace {

// A reference to the container's slot, so one function serves the reading here and the assignment
// in `provideDesktopNotifier`. Nothing here deletes the pointer.
DesktopNotifier*& desktopNotifier(ProviderContainer& container) {
    return container.held<DesktopNotifier*>(QStringLiteral("desktopNotifier")).value;
}

}  // namespace

bool UpdateInfoEqual::operator()(const UpdateInfo& a, const UpdateInfo& b) const {
    return google::protobuf::util::MessageDifferencer::Equals(a, b);
}

void UpdateCell::announce(const UpdateInfo& info) {
    const QString version = QString::fromStdString(info.version()).trimmed();
    if (version.isEmpty()) return;
    // The trimmed text is the key, so "1.2" and "1.2 " count as one version.
    if (!m_announced.insert(version).second) return;
    const std::shared_ptr<NotificationsCell> notifications = notificationsProvider(m_container);
    notifications->add(std::make_shared<const UpdateAvailableNotification>(info));
    set(info);
    if (DesktopNotifier* desktop = desktopNotifier(m_container))
        desktop->show(QStringLiteral("Kestrovan Update Available"),
                      QStringLiteral("Version ") + QString::fromStdString(info.version()) +
                          QStringLiteral(" is available. Click to upgrade now."),
                      [] { launchInstallUrl(); });
}

UpdateCell& updateProvider(ProviderContainer& container) {
    return container.kept<UpdateCell>(QStringLiteral("updateProvider"), [&container] {
        auto cell = std::make_unique<UpdateCell>(container);
        // With the cell as receiver, the connection ends when the cell is destroyed.
        QObject::connect(&grpcClientProvider(container), &GrpcClient::updateInfoReceived,
                         cell.get(), &UpdateCell::announce);
        return cell;
    });
}

void provideDesktopNotifier(ProviderContainer& container, DesktopNotifier* notifier) {
    desktopNotifier(container) = notifier;
}

QUrl installUrl() { return QUrl(QStringLiteral("https://velthorne.com/kestrovan/install")); }

void launchInstallUrl() { QDesktopServices::openUrl(installUrl()); }

}  // namespace kestrovan
