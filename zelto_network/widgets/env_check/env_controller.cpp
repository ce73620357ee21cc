#include "widgets/env_check/env_controller.h"

#include "channelService/native_app.h"
#include "common/clock.h"
#include "config/app_config.h"
#include "controllers/locale_controller.h"
#include "l10n/translation.h"
#include "services/global_service.h"
#include "utils/registry.h"
#include "widgets/app_helper.h"
#include "widgets/toast_helper.h"

#include <chrono>

namespace {

EnvState* registeredState() {
    Registry& registry = Registry::instance();
    if (EnvState* state = registry.find<EnvState>()) return state;
    return &registry.put(std::make_unique<EnvState>());
}

// Statuses in which the check is still being prepared or runs: closing would leave it
// without a view.
bool closeIsRefused(PcdnStatus status) {
    switch (status) {
        case PcdnStatus::idle:
        case PcdnStatus::areaOpen:
        case PcdnStatus::checkStarted:
        case PcdnStatus::starting: return true;
        case PcdnStatus::areaClosed:
        case PcdnStatus::checkFailed:
        case PcdnStatus::running: return false;
    }
    return true;
}

}  // namespace

EnvController::EnvController(GlobalService& global, QObject* parent)
    : QObject(parent), _global(global), _state(registeredState()) {}

EnvController::~EnvController() = default;

std::optional<quint64> EnvController::beginCheck() {
    if (_global.pcdnStatus() == PcdnStatus::idle) return std::nullopt;
    ++_generation;
    _state->done = false;
    _state->closedByUser = false;
    _state->countdown = kCountdownStart;
    _global.pcdnStatus = PcdnStatus::checkStarted;
    return _generation;
}

void EnvController::reportResult(quint64 generation, bool passed, std::function<void()> onFinished) {
    if (!isCurrent(generation)) return;
    if (passed) {
        _global.pcdnStatus = PcdnStatus::running;
        _state->done = true;
        startPeriodicTimer(_state->closedByUser ? std::function<void()>() : std::move(onFinished));
    } else {
        _global.pcdnStatus = PcdnStatus::checkFailed;
        _state->done = false;
        _state->countdown = kCountdownStart;
    }
}

void EnvController::onCloseDoalog(QWidget* context) {
    if (closeIsRefused(_global.pcdnStatus())) {
        ToastHelper::show(context, ToastConfig::warning(), l10n::text(QStringLiteral("pcd_env_tip_error")),
                          l10n::text(QStringLiteral("gentleReminder")));
        return;
    }
    ++_generation;
    _state->closedByUser = true;
    if (_timer) _timer->stop();
    emit closeRequested();
}

void EnvController::startPeriodicTimer(std::function<void()> onFinished) {
    _counter = kCloseAfterSeconds;
    _timer = Clock::instance().createTimer();
    connect(_timer.get(), &ClockTimer::timeout, this, [this, onFinished = std::move(onFinished)] {
        --_counter;
        if (_counter > 0) {
            _state->countdown = _counter;
            return;
        }
        _timer->stop();
        if (onFinished) onFinished();
    });
    _timer->start(std::chrono::seconds(1), true);
}

QCoro::Task<> EnvController::openHelp() {
    const LocaleController* locale = _global.localeController();
    const bool chinese = locale && locale->isChineseLocale();
    auto asking = NativeApp::isWindowsHome();
    const bool home = co_await std::move(asking);
    AppHelper::openUrl(helpUrl(chinese, home));
}

QString EnvController::helpUrl(bool chineseLocale, bool windowsHome) {
    if (windowsHome) return chineseLocale ? AppConfig::t4HomeHelpUrlCn() : AppConfig::t4HomeHelpUrlEn();
    return chineseLocale ? AppConfig::t4MajorHelpUrlCn() : AppConfig::t4MajorHelpUrlEn();
}
