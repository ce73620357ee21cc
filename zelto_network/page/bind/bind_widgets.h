#pragma once

#include "widgets/pill_button.h"

#include <QString>

class QLabel;
class QWidget;

// The wizard's shared looks.
namespace bind_widgets {

// A full-width button on the accent colour with a black label.
PillButton* accentButton(const QString& text, QWidget* parent = nullptr);
// A small button outlined in the accent colour.
PillButton* outlinedButton(const QString& text, QWidget* parent = nullptr);
// A white label of `size` pixels, wrapped.
QLabel* label(const QString& text, qreal size, int weight = 400, QWidget* parent = nullptr);
// A grey note of 12 pixels, wrapped.
QLabel* note(const QString& text, QWidget* parent = nullptr);

}  // namespace bind_widgets
