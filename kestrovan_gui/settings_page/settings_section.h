#pragma once

// The frame of a settings section: its bold heading, then its rows 20 pixels apart.

#include <QString>

class QVBoxLayout;
class QWidget;

namespace kestrovan {

// The section's column on `section`, with the heading as its first row.
QVBoxLayout* sectionColumn(const QString& heading, QWidget* section);

}  // namespace kestrovan
