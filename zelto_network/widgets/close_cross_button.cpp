/*
 * Paints a round-ended cross by hand in a fixed square and leaves clicking to QAbstractButton.
 * Enter and leave flip `_hovered` and ask for a repaint; painting combines that flag with the base
 * class's pressed state to choose the backdrop.
 */
#include "widgets/close_cross_button.h"

#include <QPainter>

CloseCrossButton::CloseCrossButton(int iconSize, int padding, QColor color, QWidget* parent)
    : QAbstractButton(parent), _iconSize(iconSize), _color(std::move(color)) {
    setFixedSize(iconSize + 2 * padding, iconSize + 2 * padding);
    setCursor(Qt::PointingHandCursor);
}

void CloseCrossButton::enterEvent(QEnterEvent* event) {
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CloseCrossButton::leaveEvent(QEvent* event) {
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CloseCrossButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    if (_hovered || isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, isDown() ? 36 : 20));
        // Capped at half the width, so a button up to 32 wide gets a full circle.
        const qreal r = qMin<qreal>(16, area.width() / 2);
        painter.drawRoundedRect(area, r, r);
    }
    // The cross fills the middle 60% of the icon box, as the material clear icon does.
    const qreal arm = _iconSize * 0.3;
    const QPointF c = area.center();
    // An icon of 18 gives arms of 5.4 and a pen of 1.8; below 15 the pen stays at 1.5.
    painter.setPen(QPen(_color, qMax<qreal>(1.5, _iconSize / 10.0), Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(c.x() - arm, c.y() - arm), QPointF(c.x() + arm, c.y() + arm));
    painter.drawLine(QPointF(c.x() + arm, c.y() - arm), QPointF(c.x() - arm, c.y() + arm));
}
