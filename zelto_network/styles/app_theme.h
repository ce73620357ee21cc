#pragma once

#include "styles/app_text_styles.h"

#include <QColor>
#include <QFont>
#include <QPalette>

class QPainter;
class QRectF;
class QWidget;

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

    // Gives `panel` the dialogs' dark card look (0xFF181818, radius 16) under the object
    // name `name`, so that the look stays on the panel and its children keep their own.
    static void makeDarkPanel(QWidget* panel, const QString& name);

    // The style sheet of a push button filled with the accent colour, its label dark, 14,
    // weight 600, its ends rounded by `radius`, `padding` at each side.
    static QString accentButtonSheet(int radius, int padding = 0);
    // The same button outlined in the accent colour on no fill, its label in the accent.
    static QString accentOutlineButtonSheet(int radius, int padding = 0);
};
