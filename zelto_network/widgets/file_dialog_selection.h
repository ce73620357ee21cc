#pragma once

#include <QStringList>

#include <qcoro/qcorotask.h>

class QFileDialog;

// Opens `dialog` (modal to its window) and gives what was selected once it is accepted;
// nothing when it is cancelled, or when it goes with its window before it is answered
// (the wait ends then, it never hangs). The dialog is deleted afterwards.
QCoro::Task<QStringList> openForSelection(QFileDialog* dialog);
