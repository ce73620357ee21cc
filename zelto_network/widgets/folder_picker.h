#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;

// The system's folder picker for the storage migration's target.
class FolderPicker {
public:
    FolderPicker() = delete;

    // The chosen folder (links resolved) joined with "zeltoStorage", or an empty text
    // when cancelled or when a picker of this call is already open. The picker is modal
    // to `context`'s window.
    static QCoro::Task<QString> selectFolder(QWidget* context);
};
