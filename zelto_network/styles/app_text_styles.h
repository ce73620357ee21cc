#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

class QWidget;

// One text look: size in logical pixels, colour, weight, optional line height and
// underline. Views take a style and apply it to a label or a painter.
struct TextStyle {
    qreal size = 14;
    QColor color{0x21, 0x21, 0x21};
    int weight = 400;                 // CSS-style weight, 100 to 900
    std::optional<qreal> lineHeight;  // multiple of the size
    bool underline = false;
    QColor underlineColor;
    QString family;  // empty: the theme's family

    QFont font() const;
    // The style sheet fragment for a QLabel in this style.
    QString styleSheet() const;
    // Puts the font and colour on `widget` (a label, a button).
    void applyTo(QWidget* widget) const;

    TextStyle withColor(QColor c) const {
        TextStyle s = *this;
        s.color = std::move(c);
        return s;
    }
    TextStyle withSize(qreal s) const {
        TextStyle t = *this;
        t.size = s;
        return t;
    }
    TextStyle withWeight(int w) const {
        TextStyle t = *this;
        t.weight = w;
        return t;
    }
};

// The shared text styles of the screens and dialogs.
namespace AppTextStyles {

extern const TextStyle textStyle9white;
extern const TextStyle textStyle9Back;
extern const TextStyle textStyle10;  // size 11, like textStyle11
extern const TextStyle textStyle10white;
extern const TextStyle textStyle10black;  // size 11
extern const TextStyle textStyle10blackbold;
extern const TextStyle textStyle11;
extern const TextStyle textStyle12;
extern const TextStyle textStyle12white;
extern const TextStyle textStyle12black;
extern const TextStyle textStyle12gray;
extern const TextStyle textStyle13;
extern const TextStyle textStyle13black;
extern const TextStyle textStyle15;
extern const TextStyle textStyle15black;
extern const TextStyle textStyle26;
extern const TextStyle textStyleTip10;
extern const TextStyle textStyleTip10back;
extern const TextStyle textUnderline;

}  // namespace AppTextStyles
