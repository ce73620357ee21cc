/*
 * Turns a `TextStyle` into a `QFont` and a style sheet fragment, and defines the styles the views
 * share. Family, size and weight travel in the font, the colour in the sheet, and `applyTo` sets
 * both on a widget. The shared styles are built during static initialisation, whose order between
 * source files is not fixed, so static initialisers elsewhere must not read them.
 */
#include "styles/app_text_styles.h"

#include "styles/app_theme.h"

#include <QWidget>

namespace {

// Rounds down to the nearest named weight, the highest limit being tested first: 650 fails 700,
// passes 600 and gives DemiBold. Anything under 200 is Thin.
QFont::Weight toQtWeight(int weight) {
    if (weight >= 900) return QFont::Black;
    if (weight >= 800) return QFont::ExtraBold;
    if (weight >= 700) return QFont::Bold;
    if (weight >= 600) return QFont::DemiBold;
    if (weight >= 500) return QFont::Medium;
    if (weight >= 400) return QFont::Normal;
    if (weight >= 300) return QFont::Light;
    if (weight >= 200) return QFont::ExtraLight;
    return QFont::Thin;
}

// Alpha is written as a fraction with three decimals: `white40` becomes `rgba(255,255,255,0.400)`.
QString cssColor(const QColor& color) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

// What is not passed keeps the struct's defaults: weight 400, no line height, no underline.
TextStyle base(qreal size, QColor color) {
    TextStyle style;
    style.size = size;
    style.color = std::move(color);
    return style;
}

// These must stay above the styles that use them, since constants in one file are initialised from
// top to bottom.
const QColor white = Qt::white;
const QColor black = Qt::black;
// 0x66 is 102, and 102/255 is 40% opacity; 153/255 below is 60%.
const QColor white40{255, 255, 255, 0x66};
const QColor white60{255, 255, 255, 153};

}  // namespace

QFont TextStyle::font() const {
    QFont f = AppTheme::baseFont();
    // The style's own family goes in front and the theme's families stay behind it as fallbacks
    // for glyphs it lacks.
    if (!family.isEmpty()) f.setFamilies(QStringList{family} + f.families());
    // Pixel sizes are whole and must be above zero: 12.4 gives 12, and 0.3 rounds to 0 and is
    // raised to 1.
    f.setPixelSize(qMax(1, qRound(size)));
    f.setWeight(toQtWeight(weight));
    f.setUnderline(underline);
    return f;
}

QString TextStyle::styleSheet() const {
    QString css = QStringLiteral("color:%1;").arg(cssColor(color));
    if (underline) css += QStringLiteral("text-decoration:underline;");
    return css;
}

// The sheet replaces the one set on the widget before, so rules added earlier by other code are
// lost.
void TextStyle::applyTo(QWidget* widget) const {
    widget->setFont(font());
    widget->setStyleSheet(styleSheet());
}

namespace AppTextStyles {

const TextStyle textStyle9white = base(9, white);
const TextStyle textStyle9Back = base(9, QColor(0x11, 0x11, 0x11));
const TextStyle textStyle10 = base(11, white40);
const TextStyle textStyle10white = base(10, white);
const TextStyle textStyle10black = base(11, QColor(0x21, 0x21, 0x21));
// The lambda runs on the spot, so fields beyond size and colour can be set while the style itself
// stays const.
const TextStyle textStyle10blackbold = [] {
    TextStyle s = base(10, black);
    s.weight = 700;
    s.lineHeight = 1.0;
    return s;
}();
const TextStyle textStyle11 = base(11, white40);
const TextStyle textStyle12 = base(12, QColor(0x99, 0x99, 0x99));
const TextStyle textStyle12white = base(12, white);
const TextStyle textStyle12black = base(12, black);
const TextStyle textStyle12gray = base(12, white60);
const TextStyle textStyle13 = base(13, white);
const TextStyle textStyle13black = base(13, black);
const TextStyle textStyle15 = base(15, white);
const TextStyle textStyle15black = base(15, black);
const TextStyle textStyle26 = [] {
    TextStyle s = base(26, white);
    s.weight = 700;
    s.lineHeight = 1.2;
    return s;
}();
const TextStyle textStyleTip10 = base(10, white60);
const TextStyle textStyleTip10back = base(10, QColor(0x11, 0x11, 0x11));
const TextStyle textUnderline = [] {
    TextStyle s = base(12, white60);
    s.underline = true;
    s.underlineColor = white60;
    return s;
}();

}  // namespace AppTextStyles
