#include "widgets/emoji_text.h"

#include <QFont>
#include <QLabel>

QLabel* toEmojiText(const QString& text, int pixelSize, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font;
    // Where that font is missing (not Windows), the colour emoji font stands in.
    font.setFamilies({QStringLiteral("Segoe UI Emoji"), QStringLiteral("Noto Color Emoji")});
    font.setPixelSize(pixelSize);
    label->setFont(font);
    return label;
}
