/*
 * Draws a spinner from one endlessly looping animation: each new value requests a repaint, and
 * paintEvent derives the arc from the current value. The animation runs only between show and
 * hide, so a hidden spinner costs no repaints.
 */
#include "widgets/circular_spinner.h"

#include <QPainter>

#include <cmath>

CircularSpinner::CircularSpinner(int side, qreal strokeWidth, QColor color, QWidget* parent)
    : QWidget(parent), _strokeWidth(strokeWidth), _color(std::move(color)) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
    _turn.setStartValue(0.0);
    _turn.setEndValue(1.0);
    _turn.setDuration(1333);
    _turn.setLoopCount(-1);
    connect(&_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void CircularSpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _turn.start();
}

void CircularSpinner::hideEvent(QHideEvent* event) {
    _turn.stop();
    QWidget::hideEvent(event);
}

void CircularSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its outline, so half the stroke is kept free inside the widget's edge.
    const qreal half = _strokeWidth / 2;
    const QRectF box = QRectF(rect()).adjusted(half, half, -half, -half);
    painter.setPen(QPen(QColor(0x9E, 0x9E, 0x9E, 0x66), _strokeWidth));
    painter.drawEllipse(box);

    // The arc grows and shrinks while it turns, like the material spinner.
    const qreal t = _turn.currentValue().toReal();
    // The sweep goes from 40 degrees at t = 0 to 260 at t = 0.5 and back.
    const qreal sweep = 40 + 220 * (0.5 - 0.5 * std::cos(t * 2 * M_PI));
    // Two whole turns per loop, so the jump from t = 1 to 0 is not seen.
    const qreal start = -t * 360 * 2;
    painter.setPen(QPen(_color, _strokeWidth, Qt::SolidLine, Qt::RoundCap));
    // Qt counts in sixteenths of a degree; negative runs clockwise.
    painter.drawArc(box, static_cast<int>(start * 16), static_cast<int>(-sweep * 16));
}
