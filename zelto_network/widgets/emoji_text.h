#pragma once

#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// The emoji font "Segoe UI Emoji" at `pixelSize`, the colour emoji font where it is
// missing; `fallbacks` follow those two.
QFont emojiFont(int pixelSize, const QStringList& fallbacks = {});

// A label that shows `text` in the emoji font at `pixelSize`.
QLabel* toEmojiText(const QString& text, int pixelSize = 14, QWidget* parent = nullptr);
