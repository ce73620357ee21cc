#pragma once

#include <QString>

class QLabel;
class QWidget;

// A label that shows `text` in the emoji font "Segoe UI Emoji" at `pixelSize`.
QLabel* toEmojiText(const QString& text, int pixelSize = 14, QWidget* parent = nullptr);
