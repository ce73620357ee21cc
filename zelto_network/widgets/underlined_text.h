#pragma once

#include "styles/app_text_styles.h"

#include <QWidget>

#include <optional>

// A centred text with a thin line under it across the full width, 2 below the text.
// Without a style it shows in the 10-size white style recoloured to the accent colour.
class UnderlinedText : public QWidget {
public:
    UnderlinedText(QString text, std::optional<TextStyle> style, QColor underlineColor,
                   QWidget* parent = nullptr);

    const TextStyle& style() const { return _style; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    TextStyle _style;
    QColor _underlineColor;
};
