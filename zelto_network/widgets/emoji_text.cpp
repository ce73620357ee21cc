#include "widgets/emoji_text.h"

#include <QLabel>
#include <QStringList>

QFont emojiFont(int pixelSize, const QStringList& fallbacks) {
    QFont font;
    // Where that font is missing (not Windows), the colour emoji font stands in. On
    // Windows 10/11 Qt's font database (the GDI one, with DirectWrite built in) asks
    // DirectWrite for the face of the chosen font; Segoe UI Emoji has colour layers and a
    // palette (COLR/CPAL), so Qt draws it through its DirectWrite engine in colour
    // (ARGB glyphs, whatever the hinting). A colour font of bitmaps only (CBDT, such as
    // Noto Color Emoji) is no colour font to DirectWrite, and neither it nor GDI draws one.
    font.setFamilies(
        QStringList{QStringLiteral("Segoe UI Emoji"), QStringLiteral("Noto Color Emoji")} +
        fallbacks);
    font.setPixelSize(pixelSize);
    return font;
}

QLabel* toEmojiText(const QString& text, int pixelSize, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(emojiFont(pixelSize));
    return label;
}
