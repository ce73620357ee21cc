#pragma once

// The update notice: the daemon's replies carry the news of a newer VM manager, and
// each new one is announced once with a card in the stack and a desktop notification,
// then kept as the state the settings page shows as a banner. The daemon attaches its
// news to every reply, the poll's too: a version once announced is not announced again
// in this run, so a card the user closed (or answered with "Upgrade now") stays closed
// while the banner stays; a newer version is announced afresh.

#include "generated/protocol.h"
#include "notifications/notifications_state.h"
#include "providers.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <set>

namespace kestrovan {

// The card of the stack.
class UpdateAvailableNotification : public Notification {
public:
    explicit UpdateAvailableNotification(UpdateInfo info) : info(std::move(info)) {}
    const UpdateInfo info;
};

// The desktop's notifications.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    // `clicked` runs when the user clicks the notification.
    virtual void show(const QString& title, const QString& body, std::function<void()> clicked) = 0;
};

struct UpdateInfoEqual {
    bool operator()(const UpdateInfo& a, const UpdateInfo& b) const;
};

class UpdateCell : public Cell<UpdateInfo, UpdateInfoEqual> {
public:
    explicit UpdateCell(ProviderContainer& container) : m_container(container) {}
    // A blank version changes nothing; a version announced before in this run neither.
    void announce(const UpdateInfo& info);

private:
    ProviderContainer& m_container;
    std::set<QString> m_announced;
};

// Made at its first use and fed by every reply of the container's daemon client.
UpdateCell& updateProvider(ProviderContainer& container);
// Where update notices go on the desktop; none until start-up gives one.
void provideDesktopNotifier(ProviderContainer& container, DesktopNotifier* notifier);

// The VM manager's install page, and opening it in the browser.
QUrl installUrl();
void launchInstallUrl();

}  // namespace kestrovan
