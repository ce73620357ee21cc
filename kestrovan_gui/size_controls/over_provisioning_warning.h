#pragma once

// The line under a size control whose value is above what the host has: an amber
// warning sign and "Over-provisioning of <what>". Its 25 pixels of space above are part of
// it, so a hidden warning leaves no gap under the control.

#include <QString>

class QLabel;
class QWidget;

namespace kestrovan {

QLabel* overProvisioningWarning(const QString& what, QWidget* parent);

}  // namespace kestrovan
