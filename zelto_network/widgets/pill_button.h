#pragma once

#include "styles/app_text_styles.h"

#include <QAbstractButton>

// The look of a fully rounded button: a fill or an outline, and its label's style.
struct PillButtonStyle {
    QColor fill = Qt::transparent;
    QColor borderColor = Qt::transparent;
    qreal borderWidth = 0;
    qreal radius = 50;
    TextStyle label;
};

// A rounded button painted in a `PillButtonStyle`.
class PillButton : public QAbstractButton {
public:
    PillButton(const QString& text, PillButtonStyle style, QWidget* parent = nullptr);

    const PillButtonStyle& buttonStyle() const { return _style; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    PillButtonStyle _style;
    bool _hovered = false;
};
