#pragma once

#include "styles/app_text_styles.h"

#include <QLabel>

// A fixed-style text: "MiSans" 12, weight 400, line height 1.0, aligned to the start.
class TextWidget : public QLabel {
public:
    TextWidget(const QString& text, const QColor& color, QWidget* parent = nullptr);

    // The style it shows its text in, for views that draw the same text themselves.
    static TextStyle textStyle(const QColor& color);
};
