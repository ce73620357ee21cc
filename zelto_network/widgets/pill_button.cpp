/*
 * Paints a rounded button in layers: fill and outline, then a pale veil for hover or press, then
 * the label. Clicks and the pressed state come from QAbstractButton; only the hover flag is kept
 * here, and each change of it asks for a repaint.
 */
#include "widgets/pill_button.h"

#include <QFontMetrics>
#include <QPainter>

PillButton::PillButton(const QString& text, PillButtonStyle style, QWidget* parent)
    : QAbstractButton(parent), _style(std::move(style)) {
    setText(text);
    setFont(_style.label.font());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize PillButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // Leaves 24 pixels on each side of the text.
    return {metrics.horizontalAdvance(text()) + 48, 45};
}

void PillButton::enterEvent(QEnterEvent* event) {
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PillButton::leaveEvent(QEvent* event) {
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PillButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the box shrinks by half the border to keep the outline
    // inside the widget.
    const qreal half = _style.borderWidth / 2;
    const QRectF box = QRectF(rect()).adjusted(half, half, -half, -half);
    // Half the shorter side is the largest useful radius: at 45 high with a border of 1 the box is
    // 44 high, so a radius of 50 becomes 22.
    const qreal r = qMin(_style.radius, qMin(box.width(), box.height()) / 2);

    QColor fill = _style.fill;
    if (isDown() && fill.alpha() > 0) fill = fill.darker(112);
    painter.setBrush(fill);
    if (_style.borderWidth > 0) {
        painter.setPen(QPen(_style.borderColor, _style.borderWidth));
    } else {
        painter.setPen(Qt::NoPen);
    }
    painter.drawRoundedRect(box, r, r);
    // The veil also covers a button without a fill, which the darkening above passes over, so its
    // press still shows.
    if (_hovered || isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, isDown() ? 40 : 20));
        painter.drawRoundedRect(box, r, r);
    }

    painter.setFont(font());
    painter.setPen(_style.label.color);
    painter.drawText(rect(), Qt::AlignCenter, text());
}
