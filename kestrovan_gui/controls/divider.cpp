/*
 * Makes a styled frame of fixed height whose width is left open.
 */
#include "controls/divider.h"

namespace kestrovan {

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #D9D9D9;"));
    return line;
}

}  // namespace kestrovan
