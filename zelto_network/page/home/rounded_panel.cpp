/*
 * Paints a smooth-edged rounded rectangle in one fixed colour over the widget's whole area,
 * leaving the corners outside the curve unpainted.
 */
#include "page/home/rounded_panel.h"

#include <QPainter>

RoundedPanel::RoundedPanel(QWidget* parent, qreal radius) : QWidget(parent), _radius(radius) {}

void RoundedPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kFill);
    painter.drawRoundedRect(QRectF(rect()), _radius, _radius);
}
