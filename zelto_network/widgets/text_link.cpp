/*
 * Draws an underlined, clickable text whose size is fixed to its own measure. The underline is
 * part of the font taken from the style, so measuring and painting both go through `font()`.
 */
#include "widgets/text_link.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

TextLink::TextLink(const QString& text, TextStyle style, QWidget* parent)
    : QAbstractButton(parent), _style(std::move(style)) {
    // Must come before `setFont` below, or the font would lack the underline that the caller's
    // style may not ask for.
    _style.underline = true;
    setText(text);
    setFont(_style.font());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TextLink::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Rounded up so that no fraction of a glyph is lost, plus 2 pixels: a text 40.3 wide asks for
    // 43.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 2,
            static_cast<int>(std::ceil(metrics.height())) + 2};
}

void TextLink::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QColor color = _style.color;
    if (isDown()) color = color.darker(125);
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus()) {
        painter.setPen(QPen(color, 1, Qt::DotLine));
        // Inset by half the pen's width, so the focus frame stays inside the widget.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}
