#pragma once

#include "services/ui_port.h"

// The screens' side of the service layer's questions and overlays: the message dialog
// with a warning icon and the loading overlay, both over the navigator's page.
class DialogUiPort : public UiPort {
public:
    QCoro::Task<bool> confirm(Question question) override;
    std::function<void()> showOverlay(const QString& text) override;
    void warningToast(const QString& messageKey, const QString& titleKey) override;
    QCoro::Task<ReminderAnswer> nodeServiceReminder() override;
    void openLink(const QString& url) override;
};
