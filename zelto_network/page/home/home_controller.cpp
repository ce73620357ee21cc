#include "page/home/home_controller.h"

#include "common/flow_note.h"
#include "common/view_guard.h"

#include "config/app_config.h"
#include "config/daemon_config.h"
#include "controllers/locale_controller.h"
#include "l10n/translation.h"
#include "network/api_endpoints.h"
#include "page/index/area_check.h"
#include "page/index/index_controller.h"
#include "page/index/proxy_probe.h"
#include "services/agent_controller.h"
#include "services/global_service.h"
#include "services/notice_controller.h"
#include "services/pcdn_service.h"
#include "services/storage_service.h"
#include "utils/async.h"
#include "utils/console.h"
#include "utils/registry.h"
#include "utils/string_extension.h"
#include "widgets/app_helper.h"
#include "widgets/env_check/env_check_dialog.h"
#include "widgets/env_check/env_controller.h"
#include "widgets/loading_indicator.h"
#include "widgets/toast_helper.h"

#include <QPointer>

#include <qcoro/qcorotimer.h>

#include <memory>

namespace {

// A failed user action: the 5-second warning toast at the top right.
void errorToast(QWidget* context, const QString& messageKey) {
    ToastHelper::show(context, ToastConfig::warning(), l10n::text(messageKey),
                      l10n::text(QStringLiteral("msg_dialog_error")));
}

}  // namespace

HomeController::HomeController(GlobalService& global, QObject* parent)
    : QObject(parent),
      _global(global),
      _noticeController(
          dynamic_cast<NoticeController*>(Registry::instance().find<NoticeControllerPort>())) {}

void HomeController::onVisibilityChanged(double visibleFraction) {
    _global.isHomeVisible.set(visibleFraction > 0);
}

QCoro::Task<> HomeController::onHandlerStorage(QWidget* context, bool start) {
    printToConsole(QStringLiteral("onHandlerStorage=") + boolText(start));
    auto* storage = Registry::instance().find<StorageService>();
    if (!start) {
        if (storage) {
            async::fireAndForget(storage->stopEarningProcess(),
                                 QStringLiteral("StorageService.stopEarningProcess"));
        }
        co_return;
    }
    if (_global.storageStatus.value() == StorageStatus::starting) {
        errorToast(context, QStringLiteral("task_storage_load"));
        co_return;
    }
    if (!storage) co_return;
    LoadingIndicator loading;
    loading.show(context, l10n::text(QStringLiteral("msg_dialog_waitStart")));
    auto starting = storage->startEarningProcess();
    co_await std::move(starting);
    loading.hide();
}

QCoro::Task<> HomeController::onHandlerPCDN(QWidget* context, bool start) {
    QPointer<QWidget> view(context);
    PCDNService* pcdn = PCDNService::getInstance();
    if (!start) {
        if (pcdn) {
            async::ViewGuard<QWidget> guard(context, QStringLiteral("home PCDN stop"));
            auto stopping = pcdn->onStop();
            const Result<> stopped = co_await std::move(stopping);
            if (!stopped) {
                if (QWidget* shown = guard.land())
                    ToastHelper::showStopLeft(shown, stopped.error().message);
            }
        }
        co_return;
    }
    if (_global.pcdnStatus.value() == PcdnStatus::starting) {
        errorToast(context, QStringLiteral("task_pcdn_load"));
        co_return;
    }
    auto probing = probeProxyBeforeStart(context);
    const std::optional<bool> goOn = co_await std::move(probing);
    if (goOn) printToConsole(QStringLiteral("checkProxy:status=") + boolText(*goOn));
    // "Turn off the proxy first" (or the warning's cross) ends the start here: the user
    // starts again once the proxy is off.
    if (goOn == false) co_return;

    LoadingIndicator loading;
    loading.show(view, l10n::text(QStringLiteral("task_check_t4_tip11")));
    auto checking = AreaCheck::run(_global, 3);
    const AreaCheck::Outcome area = co_await std::move(checking);
    loading.hide();
    // The tap is answered even when a newer check began meanwhile (the PCDN card's first
    // check); only the status is left to the newest check.
    const auto setStatus = [this, &area](PcdnStatus status) {
        if (area.current) _global.pcdnStatus.set(status);
    };
    switch (area.answer) {
        case AreaCheck::Answer::noReply:
        case AreaCheck::Answer::failed:
            // A failed check reads like one without a reply: the user can only try again.
            errorToast(view, QStringLiteral("task_check_t4_tip12"));
            setStatus(PcdnStatus::areaClosed);
            co_return;
        case AreaCheck::Answer::closed:
            errorToast(view, QStringLiteral("task_check_t4_tip1"));
            setStatus(PcdnStatus::areaClosed);
            co_return;
        case AreaCheck::Answer::open:
            break;
    }
    setStatus(PcdnStatus::areaOpen);
    // An answer a newer check overtook opens nothing: the newer check holds the status, and
    // a dialog opened on its behalf could show a run that never began.
    if (!area.current) {
        async::noteFlow(QStringLiteral("home PCDN start: the area check was overtaken; no dialog"));
        co_return;
    }
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    auto* env = Registry::instance().find<EnvController>();
    if (!env || !view) co_return;
    auto starting = EnvCheckDialog::startCheck(*env, _global, view);
    co_await std::move(starting);
}

void HomeController::onEarningProgressButton(QWidget* context) {
    // Both starts share one overlay; each hides it when it is done.
    auto loading = std::make_shared<LoadingIndicator>();
    loading->show(context, l10n::text(QStringLiteral("msg_dialog_waitStart")));
    auto hide = [loading] { loading->hide(); };
    if (auto* storage = Registry::instance().find<StorageService>()) {
        async::fireAndForget(storage->startEarningProcess(hide),
                             QStringLiteral("StorageService.startEarningProcess"));
    }
    if (PCDNService* pcdn = PCDNService::getInstance()) {
        // The area is known to be open already: the automatic start need not ask again.
        const bool areaKnownOpen = _global.pcdnStatus.value() == PcdnStatus::areaOpen;
        async::fireAndForget(pcdn->startAutoEarningProcess(areaKnownOpen, hide),
                             QStringLiteral("PCDNService.startAutoEarningProcess"));
    }
}

void HomeController::onChangeIndex() {
    if (auto* index = Registry::instance().find<IndexController>())
        index->onChangeIndex(IndexPageState::kTask);
}

void HomeController::onChangeStorageOrPcdn() {
    _state.nodeKind.set(_state.nodeKind.value() == HomePageState::kStorage
                            ? HomePageState::kPcdn
                            : HomePageState::kStorage);
}

Result<QString> HomeController::storageRevenueUrl(const QString& nodeId) {
    if (nodeId.isEmpty()) return QString();
    const Result<QString> base = ApiEndpoints::nodeInfoURLV3();
    if (!base) return base;
    // The id comes from the storage node's own file: encoded, so that it cannot add
    // parameters or a fragment to the page's address.
    return QString(*base + QStringLiteral("/nodeidDetail?device_id=") + percentEncoded(nodeId));
}

QCoro::Task<> HomeController::onOpenNodeRevenue(QWidget* context) {
    QString url;
    if (_state.nodeKind.value() == HomePageState::kStorage) {
        DaemonConfig* config = DaemonConfig::getInstance().value_or(nullptr);
        url = storageRevenueUrl(config ? config->nodeId() : QString()).value_or(QString());
    } else if (_state.nodeKind.value() == HomePageState::kPcdn) {
        url = AgentController::nodeRevenueUrl(_global.agentId);
    }
    openRevenuePage(context, url);
    co_return;
}

void HomeController::openRevenuePage(QWidget* context, const QString& url) {
    if (url.isEmpty()) {
        ToastHelper::showNodeEmpty(context);
        return;
    }
    AppHelper::openUrl(url);
}

void HomeController::openNodeRewards() {
    const bool chinese = LocaleController::isChinese(_global.localeController());
    AppHelper::openUrl(chinese ? AppConfig::t4WebUrlNodeRewardsZH()
                               : AppConfig::t4WebUrlNodeRewardsEN());
}

void HomeController::closeToday() { _global.markTooltipClosedToday(); }
