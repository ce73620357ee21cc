/*
 * Wraps one card and animates it with three values: m_slide moves it sideways, m_shownHeight
 * follows its content and m_exit closes the tile. placeCard turns the first two into the card's
 * geometry; sizeHint turns the last two into the tile's size, which updateGeometry passes on to
 * the parent's layout. An event filter on the card notices content changes. Leaving is final and
 * ends with the tile deleting itself and the card, its child.
 */
#include "notifications/notification_tile.h"

#include "notifications/notification_card.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>

namespace kestrovan {

NotificationTile::NotificationTile(NotificationCard* card, int width, bool slideIn, QWidget* parent)
    : QWidget(parent), m_card(card) {
    setObjectName(QStringLiteral("notification-tile"));
    setFixedWidth(width);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    card->setParent(this);
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 60));
    card->setGraphicsEffect(shadow);
    card->installEventFilter(this);
    m_targetHeight = contentHeight();
    m_shownHeight = m_targetHeight;

    m_resize = new QVariantAnimation(this);
    m_resize->setObjectName(QStringLiteral("notification-tile-resize"));
    m_resize->setDuration(int(kResizeDuration.count()));
    m_resize->setEasingCurve(QEasingCurve::Linear);
    connect(m_resize, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setShownHeight(value.toInt()); });

    m_slideIn = new QVariantAnimation(this);
    m_slideIn->setObjectName(QStringLiteral("notification-tile-slide"));
    m_slideIn->setDuration(int(kSlideDuration.count()));
    m_slideIn->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_slideIn, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_slide = value.toInt();
        placeCard();
    });
    if (slideIn) {
        // Set before placeCard below, so that the card starts beyond the tile's right edge and
        // doesn't flash in its final place.
        m_slide = width;
        m_slideIn->setStartValue(width);
        m_slideIn->setEndValue(0);
        m_slideIn->start();
    }
    placeCard();
    card->show();
}

int NotificationTile::contentHeight() const {
    const int width = this->width() - 2 * kSideRoom;
    const int wanted =
        m_card->hasHeightForWidth() ? m_card->heightForWidth(width) : m_card->sizeHint().height();
    // The height for a width can be below the card's minimum: a card that asks for 38 pixels still
    // gets at least its 60.
    return std::max({wanted, m_card->minimumHeight(), m_card->minimumSizeHint().height()});
}

QSize NotificationTile::sizeHint() const {
    // The room for the shadow shrinks along with the card, so nothing jumps when the tile is
    // deleted: at m_exit 0.5, a 60-pixel card takes 30 pixels plus one kVerticalRoom.
    return {width(), int(std::lround((m_shownHeight + 2 * kVerticalRoom) * m_exit))};
}

bool NotificationTile::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_card && event->type() == QEvent::LayoutRequest) contentResized();
    return QWidget::eventFilter(watched, event);
}

void NotificationTile::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeCard();
}

void NotificationTile::contentResized() {
    const int target = contentHeight();
    if (target == m_targetHeight || m_leaving) return;
    m_targetHeight = target;
    m_resize->stop();
    // Starting from the height now shown avoids a jump when the content changes midway: a card at
    // 80 on its way from 60 to 100 goes on from 80 to a new target of 120.
    m_resize->setStartValue(m_shownHeight);
    m_resize->setEndValue(target);
    m_resize->start();
    placeCard();
}

void NotificationTile::setShownHeight(int height) {
    m_shownHeight = height;
    placeCard();
    updateGeometry();
}

void NotificationTile::placeCard() {
    // Anchored at the top: a growing card is uncovered downwards, a shrinking one keeps
    // its room until the tile has closed over it.
    m_card->setGeometry(kSideRoom + m_slide, kVerticalRoom, width() - 2 * kSideRoom,
                        std::max(m_shownHeight, m_targetHeight));
}

void NotificationTile::leave() {
    if (m_leaving) return;
    m_leaving = true;
    // A card on its way out takes no more presses.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_card->removeEventFilter(this);
    // From here on only the exit animation changes the height.
    m_resize->stop();
    // A widget has one graphics effect and the card's is its shadow, so the fade goes on the tile
    // and covers both.
    m_fade = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(m_fade);
    m_exitAnimation = new QVariantAnimation(this);
    m_exitAnimation->setObjectName(QStringLiteral("notification-tile-exit"));
    m_exitAnimation->setDuration(int(kExitDuration.count()));
    m_exitAnimation->setStartValue(1.0);
    m_exitAnimation->setEndValue(0.0);
    connect(m_exitAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_exit = value.toReal();
        m_fade->setOpacity(m_exit);
        updateGeometry();
    });
    connect(m_exitAnimation, &QVariantAnimation::finished, this, &QObject::deleteLater);
    m_exitAnimation->start();
}

}  // namespace kestrovan
