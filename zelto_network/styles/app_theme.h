#pragma once

#include "styles/app_text_styles.h"

#include <QColor>
#include <QFont>
#include <QPalette>

class QPainter;
class QRectF;

// A filled box with rounded corners.
struct BoxDecoration {
    QColor color;
    qreal radius = 0;

    BoxDecoration withColor(QColor c) const { return {std::move(c), radius}; }
    void paint(QPainter& painter, const QRectF& rect) const;
};

// The application theme of the root view.
class AppTheme {
public:
    AppTheme() = delete;

    struct Theme {
        QPalette palette;
        QFont font;
        TextStyle displayLarge;  // white, 46, weight 800
    };

    // Noto Sans SC first, the system's CJK face for Chinese text, the colour emoji last.
    static QFont baseFont();
    static Theme mainTheme();
    // Installs the main theme on the application (palette and default font).
    static void apply();

    // The shared dark box (0xFF181818, radius 13).
    static const BoxDecoration minaCircular;
};
