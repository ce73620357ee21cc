/*
 * Keeps the stack in step with the notifications state by comparing its entries with m_shown,
 * first when built and then on each change. Closing goes round through the state: a card's
 * closeRequested removes the entry, and the change that follows brings entriesChanged to drop the
 * card. The stack listens to the same signal, and whichever of the two removals comes second finds
 * the card already off its list and does nothing.
 */
#include "notifications/notification_feed.h"

#include "launch/launch_card.h"
#include "launch/launch_flow.h"
#include "notifications/notification_card.h"
#include "notifications/notification_stack.h"
#include "notifications/notification_text.h"
#include "notifications/update_notifier.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrovan {

namespace {

const QColor kUpdateOrange(0xE9, 0x54, 0x20);

CardIcon cardIcon(NotificationIcon icon) {
    switch (icon) {
        case NotificationIcon::CancelOutlined:
            return CardIcon::Error;
        case NotificationIcon::CheckCircle:
            return CardIcon::Success;
        case NotificationIcon::Progress:
            return CardIcon::Progress;
        case NotificationIcon::Logo:
            return CardIcon::Logo;
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return CardIcon::Error;
}

// "Kestrovan X is available" over "Upgrade now", which opens the install page and
// closes the card.
NotificationCard* updateCard(const UpdateInfo& info) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* text = new NotificationText;
    QFont font = text->font();
    font.setPixelSize(14);
    text->setFont(font);
    text->setFullText(QStringLiteral("Kestrovan ") + QString::fromStdString(info.version()) +
                      QStringLiteral(" is available"));
    column->addWidget(text);
    auto* upgrade = new QPushButton(QStringLiteral("Upgrade now"));
    upgrade->setObjectName(QStringLiteral("upgrade-now"));
    upgrade->setProperty("role", QStringLiteral("primary"));
    upgrade->setCursor(Qt::PointingHandCursor);
    column->addWidget(upgrade, 0, Qt::AlignLeft);
    auto* card = new NotificationCard(content, CardIcon::Logo, kUpdateOrange, true);
    // With the card as the connection's context, the lambda can't run once the card is gone.
    QObject::connect(upgrade, &QPushButton::clicked, card, [card] {
        launchInstallUrl();
        Q_EMIT card->closeRequested();
    });
    return card;
}

}  // namespace

NotificationFeed::NotificationFeed(std::shared_ptr<NotificationsCell> notifications,
                                   NotificationStack& stack, QObject* parent)
    : QObject(parent), m_notifications(std::move(notifications)), m_stack(stack) {
    connect(m_notifications.get(), &CellBase::changed, this,
            [this] { entriesChanged(/*animated=*/true); });
    // The cards already there are shown in place.
    entriesChanged(/*animated=*/false);
}

// The caller owns the new card, which has no parent until the stack takes it. An entry of any
// other kind gives null, and entriesChanged then shows nothing for it.
NotificationCard* NotificationFeed::cardFor(const Notification& entry) {
    if (const auto* update = dynamic_cast<const UpdateAvailableNotification*>(&entry))
        return updateCard(update->info);
    if (const auto* launching = dynamic_cast<const LaunchingNotification*>(&entry))
        return launchCard(*launching);
    if (const auto* operation = dynamic_cast<const OperationNotification*>(&entry))
        return NotificationCard::operation(operation->loadingText, operation->outcome->wait());
    if (const auto* simple = dynamic_cast<const SimpleNotification*>(&entry)) {
        // The error card in the stack's own red.
        if (simple->icon == NotificationIcon::CancelOutlined && simple->closable)
            return NotificationCard::error(simple->text);
        return NotificationCard::plain(simple->text, cardIcon(simple->icon), simple->barColour,
                                       simple->closable);
    }
    return nullptr;
}

void NotificationFeed::entriesChanged(bool animated) {
    const NotificationList& entries = m_notifications->get();
    // Cards whose entry left the state go, newest first.
    for (auto it = m_shown.rbegin(); it != m_shown.rend();) {
        // Entries are matched by identity, not by content: a new object with the same text counts
        // as a new entry and gets a new card.
        const bool kept = std::any_of(entries.begin(), entries.end(),
                                      [&](const auto& entry) { return entry == it->first; });
        if (kept) {
            ++it;
            continue;
        }
        m_stack.remove(it->second);
        // A reverse iterator's base is one element further on, so std::next(it).base() is the
        // element itself. With A, B, C and `it` at B, erase returns C, and the reverse iterator
        // made from C goes on at A.
        it = decltype(it)(m_shown.erase(std::next(it).base()));
    }
    // New entries come at the end.
    for (const auto& entry : entries) {
        // An entry listed twice gets one card, because the first pass has already put it in
        // m_shown.
        if (std::any_of(m_shown.begin(), m_shown.end(),
                        [&](const auto& shown) { return shown.first == entry; }))
            continue;
        NotificationCard* card = cardFor(*entry);
        if (!card) continue;
        m_shown.emplace_back(entry, card);
        // The lambda holds only the raw pointer; the shared pointer in m_shown keeps the entry
        // alive while its card is listed.
        const Notification* key = entry.get();
        connect(card, &NotificationCard::closeRequested, this,
                [this, key] { m_notifications->remove(key); });
        m_stack.add(card, animated);
    }
}

}  // namespace kestrovan
