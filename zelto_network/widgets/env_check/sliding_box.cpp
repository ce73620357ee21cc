/*
 * Paints a short bar over a thin track and moves it with an endless animation. Each animation
 * value becomes the bar's offset and asks for a repaint, and `paintEvent` draws from that offset
 * alone.
 */
#include "widgets/env_check/sliding_box.h"

#include "styles/app_colors.h"

#include <QPainter>
#include <QVariantAnimation>

SlidingBox::SlidingBox(QWidget* parent) : QWidget(parent), _animation(new QVariantAnimation(this)) {
    setFixedSize(kTrackLength, 5);
    _animation->setStartValue(0);
    // The offset is the bar's left edge, so it ends at 300 - 20 = 280, where the right edge meets
    // the track's end.
    _animation->setEndValue(kTrackLength - kBarLength);
    _animation->setDuration(2000);
    _animation->setEasingCurve(QEasingCurve::InOutQuad);
    _animation->setLoopCount(-1);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _offset = value.toInt();
        update();
    });
    _animation->start();
}

void SlidingBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x18, 0x18, 0x18).lighter(220));
    // The 3-pixel track starts at y = 1, centred behind the 5-pixel bar.
    painter.drawRoundedRect(QRectF(0, 1, width(), 3), 1.5, 1.5);
    painter.setBrush(AppColors::accent);
    painter.drawRoundedRect(QRectF(_offset, 0, kBarLength, 5), 2.5, 2.5);
}
