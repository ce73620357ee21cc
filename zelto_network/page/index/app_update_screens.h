#pragma once

#include "services/app_update_dialogs.h"

// The update controller's dialogs over the navigator's page: the full-update panel in its
// prompt mode and the hot-update panel, each modal until its own buttons close it.
class AppUpdateScreens final : public AppUpdateDialogs {
public:
    bool hasPage() const override;
    QCoro::Task<> showUpdateDialog(AppController& controller) override;
    QCoro::Task<> showHotUpdateDialog(bool isForceUpdate, QString fileName) override;
};
