#pragma once

#include "widgets/pill_button.h"
#include "widgets/rounded_container_button.h"

#include <QString>

#include <functional>

class QLabel;
class QWidget;

// The wizard's shared looks.
namespace bind_widgets {

// The wizard's full-width button: 306 × 45 on the accent colour, a black label.
RoundedContainerButton* accentButton(const QString& text, std::function<void()> onTap,
                                     QWidget* parent = nullptr);
// A small button outlined in the accent colour.
PillButton* outlinedButton(const QString& text, QWidget* parent = nullptr);
// A white label of `size` pixels, wrapped.
QLabel* label(const QString& text, qreal size, int weight = 400, QWidget* parent = nullptr);
// A grey note of 12 pixels, wrapped.
QLabel* note(const QString& text, QWidget* parent = nullptr);

}  // namespace bind_widgets
