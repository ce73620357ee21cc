#include "notifications/notification_stack.h"

#include "notifications/notification_card.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QVBoxLayout>

namespace kestrovan {

NotificationStack::NotificationStack(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("notification-stack"));
    setFixedWidth(kWidth);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(12, 12, 12, 12);
    m_column->setSpacing(10);
}

void NotificationStack::add(NotificationCard* card) {
    card->setParent(this);
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 60));
    card->setGraphicsEffect(shadow);
    // Later cards stack above the earlier ones.
    m_column->insertWidget(0, card);
    m_cards.append(card);
    connect(card, &NotificationCard::closeRequested, this, [this, card] { remove(card); });
    card->show();
    resize(kWidth, sizeHint().height());
    Q_EMIT cardsChanged();
}

bool NotificationStack::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest && !m_cards.isEmpty()) {
        resize(kWidth, sizeHint().height());
        Q_EMIT cardsChanged();
    }
    return handled;
}

void NotificationStack::remove(NotificationCard* card) {
    if (!m_cards.removeOne(card)) return;
    m_column->removeWidget(card);
    card->deleteLater();
    resize(kWidth, sizeHint().height());
    Q_EMIT cardsChanged();
}

}  // namespace kestrovan
