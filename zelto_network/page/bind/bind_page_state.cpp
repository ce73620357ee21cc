/*
 * Joins, checks and empties the code boxes; an empty box adds nothing to the join, so completeness
 * is checked separately.
 */
#include "page/bind/bind_page_state.h"

QString BindPageState::getVerifyCode() const {
    QString code;
    for (const auto& digit : codeDigits) code += digit();
    return code;
}

bool BindPageState::isVerifyCodeComplete() const {
    for (const auto& digit : codeDigits)
        if (digit().isEmpty()) return false;
    return true;
}

void BindPageState::clearCode() {
    for (auto& digit : codeDigits) digit = QString();
}
