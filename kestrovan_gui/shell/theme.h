#pragma once

// The GUI's light theme: white pages, the font family with its fallbacks, green
// primary buttons (the text buttons), outlined buttons, the square red buttons of dangerous
// actions ("danger") beside square ones with a dark grey border ("bordered", also the menu
// buttons of the instance page and the table's header), filled inputs,
// outlined drop-downs, tabs, sliders with a thin track and a ringed white thumb (drawn by the style
// below), the GUI's own tooltips, and American English as the default locale.

#include <QColor>
#include <QProxyStyle>
#include <QStringList>

class QApplication;

namespace kestrovan {

// The theme's red: the filled buttons of dangerous actions (the confirmation dialog's
// action, Delete).
inline const QColor kThemeRed{0xC7, 0x16, 0x2B};
// The theme's green: the text buttons, the primary actions.
inline const QColor kThemeGreen{0x0E, 0x86, 0x20};
// The theme's orange: the tile behind the product's and the guest system's logos, the
// mark of the selected shell tab.
inline const QColor kThemeOrange{0xE9, 0x54, 0x20};
// The theme's blue: the active part of a slider's track, links in text, progress.
inline const QColor kThemeBlue{0x00, 0x66, 0xCC};

// "Lumora", then "NotoColorEmoji" and "FreeSans"; the machine's sans font last.
QStringList themeFontFamilies();
void applyTheme(QApplication& application);

// The slider track's rectangle in a slider of `slider`: 3 pixels free at each end,
// 2 pixels high, centred vertically.
QRectF sliderTrackRect(const QRectF& slider);

class KestrovanStyle : public QProxyStyle {
public:
    static constexpr qreal kThumbRadius = 8;
    static constexpr qreal kTrackHeight = 2;

    // On the Fusion style, the same on every platform.
    KestrovanStyle();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};

}  // namespace kestrovan
