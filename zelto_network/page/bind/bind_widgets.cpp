/*
 * Builds the wizard's buttons and labels from the application's text styles, so that its pages
 * share one look. Each function returns a new widget; one made without a parent belongs to the
 * caller until a layout adopts it.
 */
#include "page/bind/bind_widgets.h"

#include "styles/app_colors.h"
#include "styles/app_text_styles.h"

#include <QLabel>

namespace bind_widgets {

RoundedContainerButton* accentButton(const QString& text, std::function<void()> onTap,
                                     QWidget* parent) {
    auto* label = new QLabel(text);
    AppTextStyles::textStyle15black.withWeight(700).applyTo(label);
    return new RoundedContainerButton(label, std::move(onTap), 306, 45, 73, parent);
}

PillButton* outlinedButton(const QString& text, QWidget* parent) {
    TextStyle label = AppTextStyles::textStyle12white.withColor(AppColors::accent);
    auto* button = new PillButton(text, PillButtonStyle::accentOutline(label), parent);
    // Only the height is fixed here, because the width has to suit the translated text.
    button->setFixedHeight(28);
    return button;
}

QLabel* label(const QString& text, qreal size, int weight, QWidget* parent) {
    auto* shown = new QLabel(text, parent);
    AppTextStyles::textStyle12white.withSize(size).withWeight(weight).applyTo(shown);
    // Callers that need a single line switch the wrapping off again.
    shown->setWordWrap(true);
    return shown;
}

QLabel* note(const QString& text, QWidget* parent) {
    auto* shown = new QLabel(text, parent);
    AppTextStyles::textStyle12gray.applyTo(shown);
    shown->setWordWrap(true);
    return shown;
}

}  // namespace bind_widgets
