#include "page/bind/bind_widgets.h"

#include "styles/app_colors.h"
#include "styles/app_text_styles.h"

#include <QLabel>
#include <QLineEdit>

namespace bind_widgets {

PillButton* accentButton(const QString& text, QWidget* parent) {
    TextStyle label = AppTextStyles::textStyle15black.withWeight(700);
    auto* button = new PillButton(
        text, PillButtonStyle{AppColors::accent, Qt::transparent, 0, 50, label}, parent);
    button->setFixedHeight(45);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

PillButton* outlinedButton(const QString& text, QWidget* parent) {
    TextStyle label = AppTextStyles::textStyle12white.withColor(AppColors::accent);
    auto* button = new PillButton(
        text, PillButtonStyle{Qt::transparent, AppColors::accent, 1, 50, label}, parent);
    button->setFixedHeight(28);
    return button;
}

QLabel* label(const QString& text, qreal size, int weight, QWidget* parent) {
    auto* shown = new QLabel(text, parent);
    AppTextStyles::textStyle12white.withSize(size).withWeight(weight).applyTo(shown);
    shown->setWordWrap(true);
    return shown;
}

QLabel* note(const QString& text, QWidget* parent) {
    auto* shown = new QLabel(text, parent);
    AppTextStyles::textStyle12gray.applyTo(shown);
    shown->setWordWrap(true);
    return shown;
}

void styleInput(QLineEdit* input) {
    input->setFont(AppTextStyles::textStyle12white.withSize(14).font());
    input->setStyleSheet(QStringLiteral(
        "QLineEdit{background:#242424;color:white;border:1px solid #3A3A3A;border-radius:8px;"
        "padding:0 10px;selection-background-color:#DBFF00;selection-color:black;}"
        "QLineEdit:focus{border-color:#DBFF00;}"
        "QLineEdit[readOnly=\"true\"]{color:rgba(255,255,255,0.6);}"));
}

}  // namespace bind_widgets
