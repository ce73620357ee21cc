/*
 * Draws a three-quarter arc and turns it with a timer that on each tick advances the angle and
 * asks for a repaint. The show and hide events start and stop that timer, so it does not run
 * before the first showing.
 */
#include "catalogue/progress_spinner.h"

#include "shell/theme.h"

#include <QPainter>
#include <QTimer>

namespace kestrovan {

ProgressSpinner::ProgressSpinner(int diameter, QWidget* parent)
    : ProgressSpinner(diameter, kThemeBlue, parent) {}

ProgressSpinner::ProgressSpinner(int diameter, QColor colour, QWidget* parent)
    : QWidget(parent), m_colour(colour), m_turn(new QTimer(this)) {
    setObjectName(QStringLiteral("progress-spinner"));
    setFixedSize(diameter, diameter);
    // An animation only: it paints, and no rule depends on its timing.
    m_turn->setInterval(33);
    connect(m_turn, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 10) % 360;
        update();
    });
}

bool ProgressSpinner::turning() const { return m_turn->isActive(); }

void ProgressSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal pen = std::max(3.0, width() / 12.0);
    painter.setPen(QPen(m_colour, pen, Qt::SolidLine, Qt::RoundCap));
    const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    // drawArc counts in sixteenths of a degree, counter-clockwise; the minus makes the growing
    // angle turn the arc clockwise. At 10 degrees a tick, 36 ticks or about 1.2 s make a turn.
    painter.drawArc(box, -m_angle * 16, 270 * 16);
}

void ProgressSpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_turn->start();
}

void ProgressSpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_turn->stop();
}

}  // namespace kestrovan
