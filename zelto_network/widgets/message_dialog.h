#pragma once

#include "widgets/message_dialog_config.h"

#include <qcoro/qcorotask.h>

#include <functional>

class MessageDialogView;
class QWidget;

// The one modal message box of the node client. While one is open every further request
// is dropped: it is neither queued nor does it replace the open dialog.
class MessageDialog {
public:
    MessageDialog() = delete;

    // Opens the dialog over the window of `context` (the navigator's page when null) and
    // completes when it has closed, with the button that closed it. A request while a
    // dialog is open, or with no window to show in, completes at once with `noChoice`.
    static QCoro::Task<DialogChoice> show(MessageDialogConfig config, QWidget* context);

    // Closes the open dialog, if its view is on screen; otherwise does nothing.
    static void dismiss();

    // The plain cases: one confirm button, width 320, no close cross.
    static QCoro::Task<DialogChoice> warning(QWidget* context, QString buttonText, QString message,
                                             QString title, std::function<void()> onConfirm = {});
    static QCoro::Task<DialogChoice> success(QWidget* context, QString buttonText, QString message,
                                             QString title);

    static bool isOpen();
    // The open dialog's view, from the moment it is built until it closes.
    static MessageDialogView* openView();

private:
    friend class MessageDialogView;
    // A view's route ended: clears the open marker when it still belongs to that view.
    static void viewEnded(quint64 token);
};
