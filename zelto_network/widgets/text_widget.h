#pragma once

#include <QLabel>

// A fixed-style text: "MiSans" 12, weight 400, line height 1.0, aligned to the start.
class TextWidget : public QLabel {
public:
    TextWidget(const QString& text, const QColor& color, QWidget* parent = nullptr);
};
