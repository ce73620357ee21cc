/*
 * Builds the title label and the header button in one common style. Each widget belongs to the
 * parent passed in; with a null parent the caller has to take care of it.
 */
#include "vm_details/section_controls.h"

#include <QLabel>
#include <QPushButton>

namespace kestrovan {

QLabel* sectionTitle(const QString& text, QWidget* parent) {
    auto* title = new QLabel(text, parent);
    QFont font = title->font();
    font.setPixelSize(24);
    title->setFont(font);
    return title;
}

QPushButton* sectionButton(const QString& text, const char* objectName, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("role", QStringLiteral("square"));
    return button;
}

}  // namespace kestrovan
