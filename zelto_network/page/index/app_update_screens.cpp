/*
 * Opens the update panels and keeps the calling coroutine waiting until the panel is gone. Both
 * dialog methods hand the opened panel to one helper, which waits for its closing signal.
 */
#include "page/index/app_update_screens.h"

#include "services/app_controller.h"
#include "widgets/app_navigator.h"
#include "widgets/panel_dialog.h"
#include "widgets/update_app_hot_widget.h"
#include "widgets/update_app_widget.h"

#include "common/task_owner.h"

namespace {

QCoro::Task<> untilClosed(PanelDialog* dialog) {
    // A null dialog counts as one already closed, so the caller goes on at once.
    if (!dialog) co_return;
    // Also ends when the dialog goes with its window without being closed.
    auto closing = async::nextSignal(dialog, &PanelDialog::closed);
    co_await closing;
}

}  // namespace

bool AppUpdateScreens::hasPage() const { return navigatorContext() != nullptr; }

QCoro::Task<> AppUpdateScreens::showUpdateDialog(AppController& controller) {
    // The facts hold pointers and a reference into the controller, not copies, so the controller
    // has to outlive the dialog that receives them.
    UpdateFacts facts;
    facts.localVersion = &controller.currentVersion;
    facts.latestVersion = &controller.remoteVersion;
    facts.hasNewVersion = &controller.hasUpdate;
    facts.updateData = [&controller] { return controller.updateData(); };
    auto closing = untilClosed(
        UpdateAppWidget::openDialog(UpdateAppWidget::Mode::prompt, std::move(facts), nullptr));
    co_await std::move(closing);
}

QCoro::Task<> AppUpdateScreens::showHotUpdateDialog(bool isForceUpdate, QString fileName) {
    auto closing = untilClosed(UpdateAppHotWidget::openDialog(isForceUpdate, fileName, nullptr));
    co_await std::move(closing);
}
