#pragma once

// What the sections of an instance page's details share: the 24-px title and the
// outlined button of their header rows.

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace kestrovan {

QLabel* sectionTitle(const QString& text, QWidget* parent);
QPushButton* sectionButton(const QString& text, const char* objectName, QWidget* parent);

}  // namespace kestrovan
