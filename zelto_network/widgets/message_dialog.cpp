/*
 * Keeps at most one message box open and lets the caller co_await how it ended. show claims the
 * file-wide token, builds the view and waits on a completion it shares with that view. viewEnded
 * gives the claim back, and until then further requests are turned away. The state has no lock,
 * since widgets belong to the GUI thread.
 */
#include "widgets/message_dialog.h"

#include "utils/console.h"
#include "widgets/app_navigator.h"
#include "widgets/message_dialog_view.h"

#include <QPointer>

#include <utility>

namespace {

quint64 openToken = 0;  // 0: no dialog open
// Counts up for each dialog shown, so a later dialog does not get an earlier one's number.
quint64 lastToken = 0;
// Turns null by itself when the view is deleted, so dismiss does not reach a dead widget.
QPointer<MessageDialogView> openDialogView;

}  // namespace

QCoro::Task<DialogChoice> MessageDialog::show(MessageDialogConfig config, QWidget* context) {
    if (openToken != 0) {
        printToConsole(QStringLiteral("[MessageDialog] Dialog already shown, ignoring request"));
        co_return DialogChoice::noChoice;
    }
    QWidget* anchor = context ? context : navigatorContext();
    QWidget* host = anchor ? anchor->window() : nullptr;
    if (!host) {
        printToConsole(QStringLiteral("[MessageDialog] No window to show in, ignoring request"));
        co_return DialogChoice::noChoice;
    }
    // The marker is set before any wait, so two requests in one turn still give one dialog.
    const quint64 token = ++lastToken;
    openToken = token;
    // Logged here because the config is moved into the view below.
    printToConsole(QStringLiteral("[MessageDialog] Showing: ") + config.translatedTitle());

    // The coroutine keeps its own reference, so the completion outlives the view if that is
    // deleted during the wait.
    auto completion = std::make_shared<DialogCompletion>();
    auto* view = new MessageDialogView(std::move(config), token, completion, host);
    openDialogView = view;
    view->show();
    view->raise();
    view->setFocus();

    co_return co_await *completion;
}

void MessageDialog::dismiss() {
    // Mounted is enough: a dialog over a window hidden to the tray closes too.
    if (openDialogView) openDialogView->finish(DialogChoice::noChoice);
}

QCoro::Task<DialogChoice> MessageDialog::warning(QWidget* context, QString buttonText,
                                                 QString message, QString title,
                                                 std::function<void()> onConfirm) {
    MessageDialogConfig config;
    config.title = std::move(title);
    config.message = std::move(message);
    config.buttonText = std::move(buttonText);
    config.iconType = DialogIconType::warning;
    config.onConfirm = std::move(onConfirm);
    // Not a coroutine itself: the config moves into show's by-value parameter, so nothing local
    // has to survive the wait.
    return show(std::move(config), context);
}

QCoro::Task<DialogChoice> MessageDialog::success(QWidget* context, QString buttonText,
                                                 QString message, QString title) {
    MessageDialogConfig config;
    config.title = std::move(title);
    config.message = std::move(message);
    config.buttonText = std::move(buttonText);
    config.iconType = DialogIconType::success;
    return show(std::move(config), context);
}

bool MessageDialog::isOpen() { return openToken != 0; }

MessageDialogView* MessageDialog::openView() { return openDialogView; }

void MessageDialog::viewEnded(quint64 token) {
    // A late or repeated report is ignored: if view 3 reports while 4 is open, or after 3 was
    // already cleared to 0, the state stays as it is.
    if (openToken != token) return;
    openToken = 0;
    openDialogView = nullptr;
}
