#pragma once

#include "services/ui_port.h"

#include <QMetaObject>

// The screens' side of the service layer's questions, messages and overlays: the message
// dialog and the loading overlay, both over the navigator's page.
// It also shows, as a warning toast, each downloaded program that was refused to start.
class DialogUiPort : public UiPort {
public:
    DialogUiPort();
    ~DialogUiPort() override;
    QCoro::Task<bool> confirm(Question question) override;
    std::function<void()> showOverlay(const QString& text) override;
    void warningToast(const QString& messageKey, const QString& titleKey) override;
    QCoro::Task<ReminderAnswer> nodeServiceReminder() override;
    void openLink(const QString& url) override;
    QCoro::Task<Choice> showMessage(Message message) override;
    QCoro::Task<Choice> proxyWarning() override;
    void dismissMessage() override;

private:
    QMetaObject::Connection _programRefusals;
};
