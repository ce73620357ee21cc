#include "page/task/pcdn_controller.h"

#include "common/flow_note.h"
#include "common/task_owner.h"
#include "common/view_guard.h"
#include "config/app_config.h"
#include "controllers/locale_controller.h"
#include "l10n/translation.h"
#include "page/home/home_controller.h"
#include "page/index/area_check.h"
#include "page/index/proxy_probe.h"
#include "services/agent_controller.h"
#include "services/pcdn_service.h"
#include "utils/async.h"
#include "utils/console.h"
#include "utils/registry.h"
#include "widgets/app_helper.h"
#include "widgets/env_check/env_check_dialog.h"
#include "widgets/env_check/env_controller.h"
#include "widgets/toast_helper.h"

#include <QWidget>

using namespace std::chrono_literals;

PCDNController::PCDNController(GlobalService& global, QObject* parent)
    : QObject(parent), globalService(global) {}

PCDNController& PCDNController::findOrRegister() {
    Registry& registry = Registry::instance();
    registry.putLazy<PCDNController>([] {
        auto controller =
            std::make_unique<PCDNController>(Registry::instance().get<GlobalService>());
        controller->onInit();
        return controller;
    });
    return registry.get<PCDNController>();
}

int PCDNController::shownStatus(bool agentRunning, bool agentOnline, PcdnStatus status) {
    if (agentRunning) return agentOnline ? 6 : 8;
    return toInt(status);
}

int PCDNController::shownStatus() const {
    return shownStatus(globalService.isAgentRunning(), globalService.isAgentOnline(),
                       globalService.pcdnStatus());
}

void PCDNController::onInit() {
    async::fireAndForget(onCheck(), QStringLiteral("PCDNController.onCheck"));
}

QCoro::Task<> PCDNController::onCheck() {
    // One claim on the PCDN status with the shell's and the home tile's checks and the
    // starts: the answer of a check that a newer check or a start overtook changes nothing.
    auto checking =
        _owner.wait(AreaCheck::run(globalService, kAreaCheckTries), QStringLiteral("area check"));
    const std::optional<AreaCheck::Outcome> checked = co_await std::move(checking);
    if (!checked) co_return;
    const AreaCheck::Outcome& outcome = *checked;
    printToConsole(QStringLiteral("checkActivity:") + outcome.toString());
    if (!outcome.current) co_return;
    switch (outcome.answer) {
        case AreaCheck::Answer::failed:
            co_return;
        case AreaCheck::Answer::noReply:
            globalService.pcdnStatus = PcdnStatus::areaClosed;
            co_return;
        case AreaCheck::Answer::open:
        case AreaCheck::Answer::closed:
            break;
    }
    auto pause = _owner.sleep(3s);
    if (!co_await std::move(pause) || !outcome.isStillCurrent(globalService)) co_return;
    globalService.pcdnStatus =
        outcome.answer == AreaCheck::Answer::open ? PcdnStatus::areaOpen : PcdnStatus::areaClosed;
}

void PCDNController::onRetestCheck() {
    globalService.pcdnStatus = PcdnStatus::idle;
    async::fireAndForget(onCheck(), QStringLiteral("PCDNController.onCheck"));
}

QCoro::Task<> PCDNController::onRunImmediately(QWidget* context) {
    async::ViewGuard<QWidget> view(context, QStringLiteral("PCDN card start"));
    auto probing = _owner.wait(probeProxyBeforeStart(context), QStringLiteral("proxy probe"));
    const std::optional<std::optional<bool>> probed = co_await std::move(probing);
    if (!probed) co_return;
    // "Turn off the proxy first" (or the warning's cross) ends the start here: the user
    // starts again once the proxy is off.
    if (*probed == false) {
        async::noteFlow(QStringLiteral("PCDN card start: ended at the proxy warning"));
        co_return;
    }
    auto* env = Registry::instance().find<EnvController>();
    // A card that went meanwhile opens no check on whatever else is shown.
    if (!env || !view.land()) co_return;
    auto starting = _owner.wait(EnvCheckDialog::startCheck(*env, globalService, view.get()),
                                QStringLiteral("PCDN card start"));
    if (!co_await std::move(starting)) co_return;
    // The start is over for this card when the dialog it opened is gone; the wait ends
    // as the dialog goes (a signal of an object being deleted never comes queued), or
    // with this controller.
    if (EnvCheckDialog* dialog = EnvCheckDialog::current()) {
        auto closing = _owner.signal(dialog, &QObject::destroyed);
        co_await closing;
    }
}

QCoro::Task<> PCDNController::onStop(QWidget* context) {
    async::ViewGuard<QWidget> view(context, QStringLiteral("PCDN card stop"));
    if (PCDNService* pcdn = PCDNService::getInstance()) {
        auto stopping = _owner.wait(pcdn->onStop(), QStringLiteral("PCDN stop"));
        const std::optional<Result<>> stopped = co_await std::move(stopping);
        if (!stopped) co_return;
        // What still runs is shown: the card goes back to its stopped look all the same,
        // since the status is idle whatever the stop found.
        if (!*stopped) {
            if (QWidget* shown = view.land())
                ToastHelper::showStopLeft(shown, stopped->error().message);
        }
    }
    onInit();
}

void PCDNController::onToastButton(QWidget* context, const QString& key) {
    ToastHelper::show(context, ToastConfig::shortWarning(), l10n::text(key),
                      l10n::text(QStringLiteral("gentleReminder")));
}

QCoro::Task<> PCDNController::onOpenNodeRevenue(QWidget* context) {
    HomeController::openRevenuePage(context,
                                    AgentController::nodeRevenueUrl(globalService.agentId));
    co_return;
}

bool PCDNController::isChinese() const {
    return LocaleController::isChinese(Registry::instance().find<LocaleController>());
}

void PCDNController::onViewOpen() {
    AppHelper::openUrl(isChinese() ? AppConfig::t4urlCn() : AppConfig::t4urlEn());
}

void PCDNController::onViewOpenRegions() {
    AppHelper::openUrl(AgentController::participationGuideUrl(isChinese()));
}

void PCDNController::onOpenRegionRequest() { AppHelper::openUrl(kRegionRequestUrl); }

void PCDNController::onSaveSetting() { emit settingsRequested(kSettingsTab); }
