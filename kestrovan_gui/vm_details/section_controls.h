#pragma once

// What the sections of an instance page's details share: the 24-px title, the
// outlined button of their header rows and the tip of a button that needs the instance
// stopped.

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace kestrovan {

inline const QString kStopToConfigure = QStringLiteral("Stop instance to configure");

QLabel* sectionTitle(const QString& text, QWidget* parent);
QPushButton* sectionButton(const QString& text, const char* objectName, QWidget* parent);

}  // namespace kestrovan
