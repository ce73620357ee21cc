/*
 * Installs a column layout on the given widget, which must not have a layout yet, and returns it
 * for the caller to append rows below the heading.
 */
#include "settings_page/settings_section.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kestrovan {

QVBoxLayout* sectionColumn(const QString& heading, QWidget* section) {
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(20);
    auto* title = new QLabel(heading, section);
    QFont font = title->font();
    font.setPixelSize(20);
    font.setBold(true);
    title->setFont(font);
    column->addWidget(title);
    return column;
}

}  // namespace kestrovan
