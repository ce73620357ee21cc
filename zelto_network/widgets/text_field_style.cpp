/*
 * Gives a line edit its font through `setFont` and its colours, outline and padding through a
 * style sheet, which replaces one set on that widget before.
 */
#include "widgets/text_field_style.h"

#include "styles/app_text_styles.h"

#include <QLineEdit>

void styleTextField(QLineEdit* input) {
    input->setFont(AppTextStyles::textStyle12white.withSize(14).font());
    input->setStyleSheet(QStringLiteral(
        "QLineEdit{background:#242424;color:white;border:1px solid #3A3A3A;border-radius:8px;"
        "padding:0 10px;selection-background-color:#DBFF00;selection-color:black;}"
        "QLineEdit:focus{border-color:#DBFF00;}"
        "QLineEdit[readOnly=\"true\"]{color:rgba(255,255,255,0.6);}"));
}
