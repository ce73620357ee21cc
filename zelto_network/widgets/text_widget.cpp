/*
 * Applies one fixed text style to a label; only the colour varies, and `textStyle` is the single
 * source of the other values.
 */
#include "widgets/text_widget.h"

TextWidget::TextWidget(const QString& text, const QColor& color, QWidget* parent)
    : QLabel(text, parent) {
    textStyle(color).applyTo(this);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

TextStyle TextWidget::textStyle(const QColor& color) {
    TextStyle style;
    style.family = QStringLiteral("MiSans");
    style.size = 12;
    style.weight = 400;
    style.lineHeight = 1.0;
    style.color = color;
    return style;
}
