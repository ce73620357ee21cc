#pragma once

// The one-pixel grey line between the sections of a page or a dialog.

#include <QFrame>

namespace kestrovan {

QFrame* divider(QWidget* parent);

}  // namespace kestrovan
