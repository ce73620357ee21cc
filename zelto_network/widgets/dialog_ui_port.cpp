#include "widgets/dialog_ui_port.h"

#include "utils/console.h"
#include "widgets/loading_indicator.h"
#include "widgets/message_dialog.h"

#include <memory>

QCoro::Task<bool> DialogUiPort::confirm(Question question) {
    MessageDialogConfig config;
    config.title = question.titleKey;
    config.message = question.messageKey;
    config.buttonText = question.confirmKey;
    config.cancelButtonText = question.cancelKey;
    config.iconType = DialogIconType::warning;
    auto showing = MessageDialog::show(std::move(config), nullptr);
    const DialogChoice choice = co_await std::move(showing);
    co_return choice == DialogChoice::confirm;
}

std::function<void()> DialogUiPort::showOverlay(const QString& text) {
    auto indicator = std::make_shared<LoadingIndicator>();
    if (!indicator->showWithGet(text)) printToConsole(QStringLiteral("no window to show the overlay in: ") + text);
    return [indicator] { indicator->hide(); };
}
