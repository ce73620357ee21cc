/*
 * Builds the application's palette and base font, paints rounded boxes and writes the style sheets
 * of dark panels and buttons. `baseFont` feeds both `mainTheme` and `TextStyle::font`, so widgets
 * without a style and styled labels fall back on the same families. `apply` installs the palette
 * and font of `mainTheme`; `displayLarge` is only handed back in the `Theme`.
 */
#include "styles/app_theme.h"

#include "styles/app_colors.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

const BoxDecoration AppTheme::minaCircular{QColor(0x18, 0x18, 0x18), 13};

// Saving and restoring leaves the caller's pen, brush and render hints as they were. Without a pen
// only the fill is drawn.
void BoxDecoration::paint(QPainter& painter, const QRectF& rect) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

void AppTheme::makeDarkPanel(QWidget* panel, const QString& name) {
    // The sheet's `#name` selector matches this object name, so both must be the same and `name`
    // must be a valid selector identifier, without spaces.
    panel->setObjectName(name);
    // A plain `QWidget` subclass does not draw a style sheet background unless this attribute is
    // set.
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(
        QStringLiteral("#%1{background:%2;border-radius:16px;}").arg(name, AppColors::card.name()));
}

namespace {

// `look` is inserted first and the numbers fill the markers left over, so it must arrive with its
// own markers already filled. It must also end in a semicolon, because `border-radius` follows
// directly.
QString pushButtonSheet(const QString& look, int radius, int padding) {
    return QStringLiteral(
               "QPushButton { %1 border-radius: %2px; font-size: 14px;"
               " font-weight: 600; padding: 0 %3px; }")
        .arg(look)
        .arg(radius)
        .arg(padding);
}

}  // namespace

QString AppTheme::accentButtonSheet(int radius, int padding) {
    return pushButtonSheet(QStringLiteral("background: %1; color: %2; border: none;")
                               .arg(AppColors::accent.name(), AppColors::darkBackground.name()),
                           radius, padding);
}

// The single argument fills both `%1` places, keeping label and border the same colour.
QString AppTheme::accentOutlineButtonSheet(int radius, int padding) {
    return pushButtonSheet(
        QStringLiteral("background: transparent; color: %1; border: 1px solid %1;")
            .arg(AppColors::accent.name()),
        radius, padding);
}

QFont AppTheme::baseFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans SC"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Color Emoji"),
                      QStringLiteral("Segoe UI Emoji")});
    // The size for text without a style; `TextStyle::font` overwrites it with its own.
    font.setPixelSize(14);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

AppTheme::Theme AppTheme::mainTheme() {
    Theme theme;
    QPalette& p = theme.palette;
    const QColor primary(0x11, 0x11, 0x11);
    // Without a colour group, `setColor` sets the role for active, inactive and disabled widgets
    // alike, so these roles do not grey out when a widget is disabled.
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::Base, QColor(0xF9, 0xF9, 0xF9));
    p.setColor(QPalette::AlternateBase, QColor(0xF9, 0xF9, 0xF9));
    p.setColor(QPalette::Button, primary);
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::Highlight, primary);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::WindowText, QColor(0x21, 0x21, 0x21));
    p.setColor(QPalette::Text, QColor(0x21, 0x21, 0x21));
    p.setColor(QPalette::ToolTipBase, Qt::white);
    p.setColor(QPalette::ToolTipText, primary);
    theme.font = baseFont();
    theme.displayLarge.size = 46;
    theme.displayLarge.color = Qt::white;
    theme.displayLarge.weight = 800;
    return theme;
}

// Widgets given their own font or palette keep those settings; the rest take these defaults.
void AppTheme::apply() {
    const Theme theme = mainTheme();
    QApplication::setPalette(theme.palette);
    QApplication::setFont(theme.font);
}
