/*
 * Hosts one child widget in the middle of a fixed-size accent box and turns a left-button release
 * into a callback. The layout takes the child over as its own, so it is destroyed with the box. An
 * empty callback is allowed: the box then keeps the normal cursor and ignores clicks.
 */
#include "widgets/rounded_container_button.h"

#include "styles/app_colors.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

RoundedContainerButton::RoundedContainerButton(QWidget* child, std::function<void()> onTap,
                                               int width, int height, int radius, QWidget* parent)
    : QWidget(parent), _onTap(std::move(onTap)), _radius(radius) {
    setFixedSize(width, height);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child, 0, Qt::AlignCenter);
    if (_onTap) setCursor(Qt::PointingHandCursor);
}

void RoundedContainerButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppColors::accent);
    // Capped at half the shorter side: a 100 by 40 box with radius 50 is drawn with 20.
    const qreal r = qMin<qreal>(_radius, qMin(width(), height()) / 2.0);
    painter.drawRoundedRect(QRectF(rect()), r, r);
}

void RoundedContainerButton::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the pressed widget even when the pointer has left it, so a release
    // outside the box must not count. The callback must leave this widget alive, as the base
    // handler runs after it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
        _onTap();
    QWidget::mouseReleaseEvent(event);
}
