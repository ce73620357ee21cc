#include "widgets/text_widget.h"

#include "styles/app_text_styles.h"

TextWidget::TextWidget(const QString& text, const QColor& color, QWidget* parent)
    : QLabel(text, parent) {
    TextStyle style;
    style.family = QStringLiteral("MiSans");
    style.size = 12;
    style.weight = 400;
    style.lineHeight = 1.0;
    style.color = color;
    style.applyTo(this);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}
