/*
 * Passes the storage card's taps on to the storage service, the browser or the window shell. The
 * service is looked up in the registry at each start or stop, and without one the request does
 * nothing. The start is awaited under an overlay, while the stop is launched and left to run.
 */
#include "page/task/storage_controller.h"

#include "config/app_config.h"
#include "config/daemon_config.h"
#include "controllers/locale_controller.h"
#include "l10n/translation.h"
#include "page/home/home_controller.h"
#include "services/global_service.h"
#include "services/storage_service.h"
#include "utils/async.h"
#include "utils/registry.h"
#include "widgets/app_helper.h"
#include "widgets/loading_indicator.h"

StorageController::StorageController(GlobalService& global, QObject* parent)
    : QObject(parent), globalService(global) {}

StorageController& StorageController::findOrRegister() {
    Registry& registry = Registry::instance();
    registry.putLazy<StorageController>([] {
        return std::make_unique<StorageController>(Registry::instance().get<GlobalService>());
    });
    return registry.get<StorageController>();
}

QCoro::Task<> StorageController::onStartProgressButton(QWidget* context) {
    // Lives in the coroutine's frame, so it survives the wait below. Without a service it is
    // hidden again straight away.
    LoadingIndicator overlay;
    overlay.show(context, l10n::text(QStringLiteral("msg_dialog_waitStart")));
    if (auto* service = Registry::instance().find<StorageService>()) {
        auto starting = service->startEarningProcess();
        co_await std::move(starting);
    }
    overlay.hide();
}

void StorageController::onStopProgressButton(QWidget*) {
    if (auto* service = Registry::instance().find<StorageService>())
        async::fireAndForget(service->stopEarningProcess(), QStringLiteral("stopEarningProcess"));
}

QCoro::Task<> StorageController::onOpenNodeRevenue(QWidget* context) {
    const Result<DaemonConfig*> config = DaemonConfig::getInstance();
    // A configuration that can't be had counts as an empty node id, and an id that yields no
    // address is passed on as an empty string.
    const QString nodeId = config ? (*config)->nodeId() : QString();
    // The same address as the home page's revenue row.
    HomeController::openRevenuePage(context,
                                    HomeController::storageRevenueUrl(nodeId).value_or(QString()));
    // Nothing is awaited here, so this statement is what makes the function a coroutine.
    co_return;
}

void StorageController::onViewOpen() {
    const auto* locale = Registry::instance().find<LocaleController>();
    AppHelper::openUrl(LocaleController::isChinese(locale) ? AppConfig::t3urlCn()
                                                           : AppConfig::t3urlEn());
}

void StorageController::onSaveSetting() { emit settingsRequested(kSettingsTab); }
