/*
 * Holds a column of tiles and a list of the cards that still count as shown. Removing a card takes
 * it off the list at once, while its tile keeps its place until the exit animation ends and the
 * tile deletes itself. The stack sets its own height in fit, after each addition, removal or
 * layout request.
 */
#include "notifications/notification_stack.h"

#include "notifications/notification_card.h"
#include "notifications/notification_tile.h"

#include <QEvent>
#include <QVBoxLayout>

namespace kestrovan {

namespace {
// With the tiles' room for the shadows, 12 pixels from the stack's edges to the cards.
constexpr int kEndRoom = 12 - NotificationTile::kVerticalRoom;
}  // namespace

NotificationStack::NotificationStack(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("notification-stack"));
    setFixedWidth(kWidth);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, kEndRoom, 0, kEndRoom);
    m_column->setSpacing(0);
}

void NotificationStack::add(NotificationCard* card, bool animated) {
    auto* tile = new NotificationTile(card, kWidth, animated, this);
    // Later cards stack above the earlier ones.
    m_column->insertWidget(0, tile);
    m_cards.append(card);
    connect(card, &NotificationCard::closeRequested, this, [this, card] { remove(card); });
    tile->show();
    fit();
}

NotificationTile* NotificationStack::tileOf(const NotificationCard* card) const {
    // The tile's constructor makes itself the card's parent, so no separate map is needed.
    return card ? qobject_cast<NotificationTile*>(card->parentWidget()) : nullptr;
}

bool NotificationStack::showsNothing() const {
    return findChildren<NotificationTile*>(Qt::FindDirectChildrenOnly).isEmpty();
}

void NotificationStack::fit() {
    resize(kWidth, sizeHint().height());
    Q_EMIT cardsChanged();
}

bool NotificationStack::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest) fit();
    return handled;
}

void NotificationStack::remove(NotificationCard* card) {
    // A second request for the same card ends here, so closing from two sides is harmless.
    if (!m_cards.removeOne(card)) return;
    if (NotificationTile* tile = tileOf(card)) tile->leave();
    fit();
}

}  // namespace kestrovan
