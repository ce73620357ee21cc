#pragma once

#include "styles/app_colors.h"
#include "styles/app_text_styles.h"

#include <QAbstractButton>

// The look of a fully rounded button: a fill or an outline, and its label's style.
struct PillButtonStyle {
    QColor fill = Qt::transparent;
    QColor borderColor = Qt::transparent;
    qreal borderWidth = 0;
    qreal radius = 50;
    TextStyle label;

    // The primary action: filled with the accent colour.
    static PillButtonStyle accentFill(TextStyle label) {
        return {AppColors::accent, Qt::transparent, 0, 50, std::move(label)};
    }
    // The secondary action beside it: an accent outline, 1 wide, on no fill.
    static PillButtonStyle accentOutline(TextStyle label) {
        return {Qt::transparent, AppColors::accent, 1, 50, std::move(label)};
    }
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
