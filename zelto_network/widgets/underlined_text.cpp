/*
 * Draws a text with a separate thin line beneath it, so the line can have its own colour, distance
 * and thickness, which a font's underline does not offer. `sizeHint` reserves the room that
 * `paintEvent` uses, and both rely on the same metrics and constants.
 */
#include "widgets/underlined_text.h"

#include "styles/app_colors.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {
constexpr qreal kUnderlineGap = 2;
constexpr qreal kLine = 0.5;
}  // namespace

UnderlinedText::UnderlinedText(QString text, std::optional<TextStyle> style, QColor underlineColor,
                               QWidget* parent)
    : QWidget(parent),
      _text(std::move(text)),
      _style(style ? *style : AppTextStyles::textStyle10white.withColor(AppColors::accent)),
      _underlineColor(std::move(underlineColor)) {
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize UnderlinedText::sizeHint() const {
    const QFontMetricsF metrics(_style.font());
    // Rounded up to hold the fractional line: a font 14 high needs 14 + 2 + 0.5 = 16.5, so 17.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(_text))),
            static_cast<int>(std::ceil(metrics.height() + kUnderlineGap + kLine))};
}

void UnderlinedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF metrics(_style.font());
    const QRectF textRect(0, 0, width(), metrics.height());
    painter.setFont(_style.font());
    painter.setPen(_style.color);
    painter.drawText(textRect, Qt::AlignCenter, _text);
    // The line spans the widget and not the text, so a widget stretched by its layout gets a
    // longer line under its centred text.
    painter.fillRect(QRectF(0, textRect.bottom() + kUnderlineGap, width(), kLine), _underlineColor);
}
