#include "widgets/env_check/env_controller.h"

#include "channelService/native_app.h"
#include "common/clock.h"
#include "config/app_config.h"
#include "controllers/locale_controller.h"
#include "l10n/translation.h"
#include "plugins/step_check.h"
#include "services/global_service.h"
#include "services/pcdn_service.h"
#include "utils/console.h"
#include "utils/file_helper.h"
#include "utils/registry.h"
#include "widgets/app_helper.h"
#include "widgets/loading_indicator.h"
#include "widgets/message_dialog.h"
#include "widgets/toast_helper.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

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
        case PcdnStatus::starting:
            return true;
        case PcdnStatus::areaClosed:
        case PcdnStatus::checkFailed:
        case PcdnStatus::running:
            return false;
    }
    return true;
}

// The copy prompt's text: "@" stands for the source, "&" for the application-support
// folder; replaced in one pass, so a path holding either sign stays whole.
QString copyPrompt(const QString& source, const QString& supportFolder) {
    const QString pattern = l10n::text(QStringLiteral("pcdn_run_copying_tip"));
    QString text;
    for (const QChar c : pattern) {
        if (c == QLatin1Char('@'))
            text += QDir::toNativeSeparators(source);
        else if (c == QLatin1Char('&'))
            text += QDir::toNativeSeparators(supportFolder);
        else
            text += c;
    }
    return text;
}

bool holdsAgent(const QString& workFolder) {
    return QFileInfo(QDir(workFolder).filePath(QStringLiteral("agent.exe"))).isFile();
}

}  // namespace

EnvController::EnvController(GlobalService& global, QObject* parent)
    : QObject(parent), _global(global), _state(registeredState()) {}

EnvController::~EnvController() = default;

bool EnvController::canBegin() const { return _global.pcdnStatus() != PcdnStatus::idle; }

std::optional<quint64> EnvController::beginCheck() {
    if (!canBegin()) return std::nullopt;
    ++_generation;
    _state->done = false;
    _state->closedByUser = false;
    _state->countdown = kCountdownStart;
    // The check takes the status over: an area check still waiting writes nothing into it,
    // neither over a failed step's buttons nor over the run's success.
    _global.claimPcdnStatus();
    _global.pcdnStatus = PcdnStatus::checkStarted;
    return _generation;
}

void EnvController::reportResult(quint64 generation, bool passed,
                                 std::function<void()> onFinished) {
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

QCoro::Task<> EnvController::onStartOperatingEnvironment(std::function<void()> onFinished) {
    const std::optional<quint64> generation = beginCheck();
    if (!generation) co_return;
    _plugin.uploadData();
    PCDNService* service = PCDNService::getInstance();
    if (!service) co_return;
    service->closeSchedulerAgentStatusTask();
    // The agent watch may report long after this controller went away; the checks before it
    // end when it goes, since they write into its plugin.
    QPointer<EnvController> self(this);
    auto starting = service->startEarningProcess(
        _plugin, *_state,
        [self, run = *generation, onFinished](bool passed) {
            if (self) self->reportResult(run, passed, onFinished);
        },
        this);
    co_await std::move(starting);
}

void EnvController::onCloseDoalog(QWidget* context) {
    if (closeIsRefused(_global.pcdnStatus())) {
        ToastHelper::show(context, ToastConfig::warning(),
                          l10n::text(QStringLiteral("pcd_env_tip_error")),
                          l10n::text(QStringLiteral("gentleReminder")));
        return;
    }
    if (PCDNService* service = PCDNService::getInstance()) service->closeSchedulerAgentStatusTask();
    // The start goes on: a success it reports later still counts (status 6 and the closing
    // line), only its countdown no longer closes anything. A step that waits on the user's
    // fix or retest ends failed, and its run with it: nothing can tap its buttons any more.
    _state->closedByUser = true;
    step_check::endWaitingSteps();
    // What the closed check's probes still find (a retest under way) is shown nowhere.
    _state->endRun();
    if (_timer) _timer->stop();
    // The dialog is an overlay above whatever page is shown, never the navigator's root
    // page, so there is always something to go back to: no "already at the root" case.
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
    const bool chinese = LocaleController::isChinese(_global.localeController());
    auto asking = NativeApp::isWindowsHome();
    const bool home = co_await std::move(asking);
    const QString url = helpUrl(chinese, home);
    if (!AppHelper::openUrl(url)) handleHelpError(QStringLiteral("the system did not open ") + url);
}

void EnvController::handleHelpError(const QString& error) {
    printToConsole(QStringLiteral("Error opening help: ") + error);
    ToastHelper::show(nullptr, ToastConfig::warning(),
                      QStringLiteral("Failed to open help documentation"),
                      l10n::text(QStringLiteral("msg_dialog_error")));
}

QString EnvController::helpUrl(bool chineseLocale, bool windowsHome) {
    if (windowsHome)
        return chineseLocale ? AppConfig::t4HomeHelpUrlCn() : AppConfig::t4HomeHelpUrlEn();
    return chineseLocale ? AppConfig::t4MajorHelpUrlCn() : AppConfig::t4MajorHelpUrlEn();
}

QCoro::Task<bool> EnvController::ensureWorkDir(QWidget* context) {
    const QString work = FileHelper::getAppSupportDir();
    const Result<QString> source = FileHelper::getOldWorkAgentPath();
    if (!source) {
        printToConsole(QStringLiteral("ensureWorkDir error: ") + source.error().message +
                       QStringLiteral("\nEnvController::ensureWorkDir"));
        co_return false;
    }
    if (holdsAgent(work)) co_return true;

    MessageDialogConfig prompt;
    prompt.title = QStringLiteral("gentleReminder");
    prompt.message = copyPrompt(*source, QFileInfo(work).path());
    prompt.buttonText = QStringLiteral("pcdn_run_copy");
    prompt.cancelButtonText = QStringLiteral("cancel");
    prompt.iconType = DialogIconType::error;
    prompt.width = 320;
    prompt.radius = 24;
    auto asking = MessageDialog::show(std::move(prompt), context);
    const DialogChoice choice = co_await std::move(asking);
    if (choice != DialogChoice::confirm) co_return false;

    LoadingIndicator overlay;
    overlay.showWithGet(l10n::text(QStringLiteral("pcdn_run_copying")));
    // The folder named in the prompt is the one copied, also over a work folder that
    // exists without the agent.
    auto copying = FileHelper::copyWorkDir(*source);
    const QString copied = co_await std::move(copying);
    overlay.hide();
    const bool ready = copied == QLatin1String("ok") && holdsAgent(work);
    if (!ready) {
        printToConsole(QStringLiteral("ensureWorkDir copy: ") + copied);
        ToastHelper::show(context, ToastConfig::mutedWarning(),
                          l10n::text(QStringLiteral("pcdn_run_copying_failed")),
                          l10n::text(QStringLiteral("msg_dialog_error")));
    }
    co_return ready;
}
