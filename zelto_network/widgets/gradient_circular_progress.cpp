/*
 * Strokes a full circle with a conical gradient and wraps it in a fixed-size widget. The widget
 * holds the ring's measures, colours and rotation, and setRotation only stores the turn and
 * schedules a repaint. paintEvent then rotates the painter before calling paintGradientRing, which
 * knows nothing of the turn.
 */
#include "widgets/gradient_circular_progress.h"

#include <QConicalGradient>
#include <QPainter>

#include <cmath>

void paintGradientRing(QPainter& painter, qreal radius, const QList<QColor>& colors,
                       qreal strokeWidth) {
    if (colors.isEmpty()) return;
    const qreal half = strokeWidth / 2;
    // A pen strokes half its width to each side of the path, so the path is inset by that half:
    // radius 20 and stroke 4 give a 36-wide rect at 2, and the paint reaches from 0 to 40.
    const QRectF rect(half, half, 2 * radius - strokeWidth, 2 * radius - strokeWidth);

    // Qt's conical gradient runs counter-clockwise; the stops are mirrored so that the
    // colours follow the ring clockwise, as the spinner turns.
    QConicalGradient gradient(rect.center(), 0);
    // A single colour is set at both ends here, because `last` would be 0 below and the position
    // 0/0.
    if (colors.size() == 1) {
        gradient.setColorAt(0, colors.front());
        gradient.setColorAt(1, colors.front());
    } else {
        const qsizetype last = colors.size() - 1;
        for (qsizetype i = 0; i <= last; ++i) {
            // Three colours land at 1.0, 0.5 and 0.0, in list order.
            gradient.setColorAt(1.0 - static_cast<qreal>(i) / static_cast<qreal>(last), colors[i]);
        }
    }

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QBrush(gradient), strokeWidth);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // drawArc counts in sixteenths of a degree.
    painter.drawArc(rect, 0, 360 * 16);
    painter.restore();
}

GradientCircularProgressIndicator::GradientCircularProgressIndicator(qreal radius,
                                                                     QList<QColor> colors,
                                                                     qreal strokeWidth,
                                                                     QWidget* parent)
    : QWidget(parent), _radius(radius), _colors(std::move(colors)), _strokeWidth(strokeWidth) {
    // Rounded up so that a fractional radius is not clipped: 10.3 gives a side of 21.
    const int side = static_cast<int>(std::ceil(2 * radius));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
}

void GradientCircularProgressIndicator::setRotation(qreal turns) {
    _rotation = turns;
    update();
}

void GradientCircularProgressIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Moving the origin to the centre and back makes the ring turn in place instead of round the
    // widget's corner.
    painter.translate(_radius, _radius);
    painter.rotate(_rotation * 360.0);
    painter.translate(-_radius, -_radius);
    paintGradientRing(painter, _radius, _colors, _strokeWidth);
}
