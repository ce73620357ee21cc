#pragma once

// The stack of cards bound to the notifications state: each entry of the state gets
// its card (new entries come last, so their cards go on top), an entry that leaves
// the state takes its card with it, and a card that closes removes its entry.

#include "notifications/notifications_state.h"

#include <QObject>

#include <memory>
#include <vector>

namespace kestrovan {

class NotificationCard;
class NotificationStack;

class NotificationFeed : public QObject {
    Q_OBJECT

public:
    NotificationFeed(std::shared_ptr<NotificationsCell> notifications, NotificationStack& stack,
                     QObject* parent = nullptr);

    // The card of an entry of the state.
    static NotificationCard* cardFor(const Notification& entry);

private:
    void entriesChanged(bool animated);

    std::shared_ptr<NotificationsCell> m_notifications;
    NotificationStack& m_stack;
    // The entries shown, oldest first, each with its card.
    std::vector<std::pair<std::shared_ptr<const Notification>, NotificationCard*>> m_shown;
};

}  // namespace kestrovan
