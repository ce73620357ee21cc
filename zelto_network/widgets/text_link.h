#pragma once

#include "styles/app_text_styles.h"

#include <QAbstractButton>

// A link in running text: the text underlined in its style's colour, a hand cursor, and
// `clicked` when pressed. Reachable by the Tab key like any button.
class TextLink : public QAbstractButton {
public:
    TextLink(const QString& text, TextStyle style, QWidget* parent = nullptr);

    const TextStyle& textStyle() const { return _style; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TextStyle _style;
};
