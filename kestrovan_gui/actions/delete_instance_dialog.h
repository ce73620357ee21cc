#pragma once

// The question before instances are deleted for good: "Delete instance" (with an "s"
// for several) and "You won't be able to recover this instance." (or "these
// instances."). "Delete" runs `onDelete` and closes; "Cancel" only closes. Shown as a
// window-modal dialog that deletes itself when it closes.

#include "controls/confirmation_dialog.h"

#include <functional>

namespace kestrovan {

class DeleteInstanceDialog : public ConfirmationDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 350;

    DeleteInstanceDialog(std::function<void()> onDelete, bool multiple, QWidget* parent);

    QString bodyText() const { return m_body; }

    // Opens the dialog over `parent`'s window.
    static DeleteInstanceDialog* ask(std::function<void()> onDelete, bool multiple,
                                     QWidget* parent);

private:
    QString m_body;
};

}  // namespace kestrovan
