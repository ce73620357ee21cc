#pragma once

// Keeps a widget covering its parent whole: it takes the parent's rectangle now and on
// every resize of the parent (the barrier behind a dialog, the waiting-for-daemon overlay).

class QWidget;

namespace kestrovan {

void coverParent(QWidget* widget);

}  // namespace kestrovan
