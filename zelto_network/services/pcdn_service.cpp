/*
 * Starts and stops the earning agent and keeps GlobalService's pcdnStatus in line with it. A
 * user's start walks the dialog's step list and hands its last step to AgentPlugin's monitor. An
 * automatic start makes similar probes without a step list, launches the agent and watches it on
 * its own scheduler until it runs or the ticks run out. Both kill old agent processes before
 * anything else and end at the first probe that fails. One automatic start at a time is kept by a
 * flag, a run number and a replaceable task owner, through which a stop or a user's start cancels
 * it.
 */
#include "services/pcdn_service.h"

#include "channelService/native_app.h"
#include "command/bat_sh_runner.h"
#include "command/command_runner.h"
#include "command/text_decoding.h"
#include "common/clock.h"
#include "l10n/translation.h"
#include "plugins/agent_isolate.h"
#include "plugins/agent_plugin.h"
#include "plugins/base_plugin.h"
#include "plugins/kestrovan_plugin.h"
#include "plugins/kestrovan_steps.h"
#include "plugins/virtualbox_plugin.h"
#include "plugins/vm_stop.h"
#include "services/agent_controller.h"
#include "services/api_service.h"
#include "services/env_state.h"
#include "services/global_service.h"
#include "services/scheduler_service.h"
#include "services/ui_port.h"
#include "utils/async.h"
#include "utils/console.h"
#include "utils/logger_factory.h"
#include "utils/preference_keys.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"
#include "utils/string_extension.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

void logPcdnService(const QString& text) {
    static const Logger& logger = LoggerFactory::createLogger(LoggerName::t3);
    logger.info(QStringLiteral("[PCDN SERVICE]:") + text);
}

// A list shorter than expected logs "null" instead of reading past its end.
QString stepText(const SharedSteps& steps, int index) {
    return index < steps->size() ? steps->at(index).toString() : QStringLiteral("null");
}

QString driverText(const Result<>& driver) {
    return driver ? QStringLiteral("{status: true}")
                  : QStringLiteral("{status: false, msg: ") + driver.error().message +
                        QLatin1Char('}');
}

// The probe's "proxy_working": a boolean as it is; the text "true" unless the proxy's
// address is unknown; anything else is no proxy.
bool proxyInUse(const QVariantMap& answer) {
    // A missing key gives an invalid QVariant, which passes neither type test and ends at false.
    // With the text "true", only the address "unknown" rules a proxy out: {"proxy_working":
    // "true", "proxy_ip": "unknown"} gives false, while the same answer without "proxy_ip" gives
    // true.
    const QVariant working = answer.value(QStringLiteral("proxy_working"));
    if (working.typeId() == QMetaType::Bool) return working.toBool();
    if (working.typeId() == QMetaType::QString && working.toString() == QLatin1String("true"))
        return answer.value(QStringLiteral("proxy_ip")).toString() != QLatin1String("unknown");
    return false;
}

}  // namespace

// The lines of one start flow, logged together when the flow ends.
class PCDNService::FlowLog {
public:
    explicit FlowLog(QString first = {}) {
        if (!first.isEmpty()) _lines << std::move(first);
    }
    void add(const QString& line) { _lines << line; }
    void flush() {
        logPcdnService(_lines.join(QLatin1Char('\n')));
        _lines.clear();
    }

    // How an error thrown in the automatic start's current step ends it: this line before
    // the error, and this status.
    QString errorLine = QStringLiteral("auto start catch:");
    PcdnStatus errorStatus = PcdnStatus::areaOpen;
    // To be called before each probe. A step that names no status goes back to areaOpen, so the
    // areaClosed of the area check does not stick to the probes after it.
    void nextStep(QString line, PcdnStatus status = PcdnStatus::areaOpen) {
        errorLine = std::move(line);
        errorStatus = status;
    }

private:
    QStringList _lines;
};

// One automatic start's watch of the agent, on a scheduler made for it alone.
struct PCDNService::AutoWatch {
    SchedulerService* scheduler = nullptr;
    int ticks = 0;
    FlowLog buffer;
    std::function<void()> hideLoading;

    // deleteLater and not delete, because this can be called from within a tick of the very
    // scheduler it ends.
    void end(const QString& line) {
        scheduler->cancelTask(PCDNService::kAutoStartTask);
        scheduler->deleteLater();
        buffer.add(line);
        buffer.flush();
    }
};

PCDNService::PCDNService(GlobalService& global, QObject* parent)
    : QObject(parent), _global(global) {}

PCDNService::~PCDNService() = default;

PCDNService* PCDNService::getInstance() { return Registry::instance().find<PCDNService>(); }

// Runs the checks one after another and stops at the first that fails. The outcome goes to
// onResult: false from here on a failed step, otherwise through the agent monitor that receives it
// at the end. When the owner is gone the run returns without calling it, since whoever waited for
// the answer no longer exists.
QCoro::Task<> PCDNService::startEarningProcess(BasePlugin& plugin, EnvState& state,
                                               std::function<void(bool)> onResult,
                                               const QObject* owner) {
    // Checked after each wait: a dialog's controller may go (at exit) while the run waits.
    const QPointer<const QObject> guard(owner);
    // A QPointer is null both when no owner was given and when the owner was destroyed. The owned
    // flag keeps the two apart, so a call without an owner runs to its end.
    const auto ownerGone = [owned = owner != nullptr, &guard] { return owned && guard.isNull(); };
    FlowLog buffer(QStringLiteral("startEarningProcess:"));
    const auto failed = [&buffer, &onResult] {
        buffer.flush();
        // Calling an empty std::function throws, so a caller that wants no answer may pass none.
        if (onResult) onResult(false);
    };
    // The user's start takes over from an automatic one: two would race on the agent.
    endAutoStart();
    _global.pcdnStatus = PcdnStatus::starting;

    // The step list first: whatever ends the run below, the dialog shows where and why.
    // Every edition takes the VirtualBox path.
    plugin.uploadData();
    state.currentStep = 0;
    plugin.setDada(1);
    const SharedSteps steps = plugin.steps();
    state.steps.set(*steps);

    auto killing = AgentIsolate::killProcesses();
    const StatusResult killed = co_await std::move(killing);
    if (ownerGone()) co_return;
    buffer.add(QStringLiteral("killProcesses:") + killed.toString());
    // As in the automatic start: an agent that may still run must not get a second one.
    if (!killed.state) {
        buffer.add(QStringLiteral("killProcesses error:") + killed.message);
        _global.pcdnStatus = PcdnStatus::checkFailed;
        BasePlugin::StepWrite write;
        write.des = QStringLiteral("pcd_killAgentError");
        // The kill has no step of its own in the list, so its failure is shown on step 0, the one
        // the VirtualBox check uses next.
        plugin.updateStep(0, false, QStringLiteral("pcd_runningFailed"), std::move(write));
        co_return failed();
    }

    auto edition = NativeApp::isWindowsHome();
    const bool home = co_await std::move(edition);
    if (ownerGone()) co_return;
    buffer.add(QStringLiteral("isWindowsHome:") + boolText(home));

    // The index names the row the check reports to: 0 here, then 1 for KestroVan, 2 for the drive,
    // 3 for the VM and 4 for the agent. These numbers must stay in line with the order of the
    // plugin's step list.
    auto virtualBox = VirtualBoxPlugin::instance().checkInstalled(steps);
    const StepsWarp step0 = co_await std::move(virtualBox);
    if (ownerGone()) co_return;
    buffer.add(QStringLiteral("VirtualBoxPlugin:") + stepText(steps, 0));
    if (!step0.status) co_return failed();

    KestroVanSteps& kestroVan = KestroVanSteps::instance();
    // The pause is a wait like the others, so the owner has to be checked again after it.
    co_await sleepFor(kBetweenSteps);
    if (ownerGone()) co_return;
    auto installed = kestroVan.checkKestroVanInstalled(1, steps);
    const StepsWarp step1 = co_await std::move(installed);
    if (ownerGone()) co_return;
    buffer.add(QStringLiteral("checkKestroVanInstalled:") + stepText(steps, 1));
    if (!step1.status) co_return failed();

    co_await sleepFor(kBetweenSteps);
    if (ownerGone()) co_return;
    auto driver = kestroVan.checkLocalDrive(2, steps);
    const StepsWarp step2 = co_await std::move(driver);
    if (ownerGone()) co_return;
    buffer.add(QStringLiteral("checkLocalDrive:") + step2.toString());
    if (!step2.status) co_return failed();

    co_await sleepFor(kBetweenSteps);
    if (ownerGone()) co_return;
    auto link = kestroVan.checkVmRunning(3, steps);
    const StepsWarp step3 = co_await std::move(link);
    if (ownerGone()) co_return;
    buffer.add(QStringLiteral("checkVmRunning:") + step3.toString());
    if (!step3.status) co_return failed();

    co_await sleepFor(kBetweenSteps);
    if (ownerGone()) co_return;
    buffer.add(QStringLiteral("run agent...."));
    // onResult is moved away here, so failed() must not be called from this point on. The monitor
    // is not awaited: this coroutine ends while the agent is still being followed.
    AgentPlugin::instance().monitorAgentStatus(4, steps, std::move(onResult));
    buffer.flush();
}

// Claims the single automatic start, runs the probes and turns an exception from them into a
// status and a log line.
QCoro::Task<> PCDNService::startAutoEarningProcess(bool skipAreaCheck,
                                                   std::function<void()> hideLoading) {
    // Once at a time: a second start beside one under way would race it on the agent.
    if (_autoStartRunning) {
        logPcdnService(QStringLiteral("auto start: one is already under way"));
        co_return;
    }
    _autoStartRunning = true;
    // Tells this start from a later one, which the flag alone cannot do once a stop has cleared it
    // and a new start has set it again.
    const quint64 run = ++_autoStartRun;
    // The start takes the status over: an area check still waiting writes nothing into it.
    _global.claimPcdnStatus();
    FlowLog buffer;
    // An exception in the coroutine's body is kept in its task and comes out at the co_await, so
    // creating the task outside the try loses none. The buffer is borrowed by reference and
    // outlives the awaited run.
    auto probing = runAutoStart(skipAreaCheck, std::move(hideLoading), buffer);
    try {
        // A normal return does not clear the flag: after a launch the watch still holds the start
        // and clears it when it ends.
        co_await std::move(probing);
    } catch (...) {
        // An error in a probe ends the start as that probe's failure does (ready to be
        // started again, or the area closed). A start that a stop (or a newer start)
        // replaced meanwhile leaves its status.
        const QString why = currentExceptionFailure().message;
        // Both tests are needed. After a stop alone the number still matches but the flag is down.
        // After a stop and a new start the flag is up again but the number differs: run 1 failing
        // late finds _autoStartRun at 2 and leaves run 2's status alone.
        if (run != _autoStartRun || !_autoStartRunning) co_return;
        _autoStartRunning = false;
        _global.pcdnStatus = buffer.errorStatus;
        buffer.add(buffer.errorLine + why);
        buffer.flush();
    }
}

QCoro::Task<> PCDNService::runAutoStart(bool skipAreaCheck, std::function<void()> hideLoading,
                                        FlowLog& buffer) {
    // Every wait goes through this run's owner, which a stop ends: the run then returns
    // without writing over the stop's status.
    const async::TaskOwner& owner = *_autoStartOwner;
    const QString what = QStringLiteral("auto start");
    // Ends the start before the launch. Without clearing the flag, later automatic starts would be
    // turned away as already under way.
    const auto giveUp = [this, &buffer](PcdnStatus status, const QString& line) {
        _autoStartRunning = false;
        _global.pcdnStatus = status;
        buffer.add(line);
        buffer.flush();
    };
    _global.pcdnStatus = PcdnStatus::starting;

    if (!skipAreaCheck) {
        // An exception in this check has to end as areaClosed, just as a failed request or a
        // negative answer does.
        buffer.nextStep(QStringLiteral("checkArea error:"), PcdnStatus::areaClosed);
        buffer.add(QStringLiteral("auto start :"));
        auto checking = owner.wait(onCheckOperatingArea(), what);
        // Three layers, to be tested from the outside in: an empty optional means the start was
        // stopped, a failed Result that the request went wrong, and false that the area is closed.
        const std::optional<Result<bool>> open = co_await std::move(checking);
        if (!open) co_return;
        if (!*open)
            co_return giveUp(PcdnStatus::areaClosed,
                             QStringLiteral("checkArea error:") + open->error().message);
        const QString line = QStringLiteral("auto start checkArea:") + boolText(**open);
        if (!**open) co_return giveUp(PcdnStatus::areaClosed, line);
        buffer.add(line);
    }

    buffer.nextStep(QStringLiteral("killProcesses error:"));
    auto killing = owner.wait(AgentIsolate::killProcesses(), what);
    const std::optional<StatusResult> killed = co_await std::move(killing);
    if (!killed) co_return;
    buffer.add(QStringLiteral("killProcesses:") + killed->toString());
    // An agent that may still run must not get a second one beside it.
    if (!killed->state)
        co_return giveUp(PcdnStatus::areaOpen,
                         QStringLiteral("killProcesses error:") + killed->message);

    buffer.nextStep(QStringLiteral("auto start catch:"));
    auto edition = owner.wait(NativeApp::isWindowsHome(), what);
    const std::optional<bool> home = co_await std::move(edition);
    if (!home) co_return;
    // The edition is only logged; it changes none of the probes that follow.
    buffer.add(QStringLiteral("is home:") + boolText(*home));

    auto virtualBox = owner.wait(VirtualBoxPlugin::isVirtualBoxInstalled(), what);
    const std::optional<bool> hasVirtualBox = co_await std::move(virtualBox);
    if (!hasVirtualBox) co_return;
    const QString virtualBoxLine =
        QStringLiteral("is VirtualBox Installed:") + boolText(*hasVirtualBox);
    if (!*hasVirtualBox) co_return giveUp(PcdnStatus::areaOpen, virtualBoxLine);
    buffer.add(virtualBoxLine);

    buffer.nextStep(QStringLiteral("is KestroVan Installed catch:"));
    auto kestroVan = owner.wait(KestroVanPlugin::isKestroVanInstalled(), what);
    const std::optional<bool> hasKestroVan = co_await std::move(kestroVan);
    if (!hasKestroVan) co_return;
    const QString kestroVanLine =
        QStringLiteral("is KestroVan Installed:") + boolText(*hasKestroVan);
    if (!*hasKestroVan) co_return giveUp(PcdnStatus::areaOpen, kestroVanLine);
    buffer.add(kestroVanLine);

    buffer.nextStep(QStringLiteral("get KestroVan LocalDrive catch:"));
    auto driving = owner.wait(KestroVanPlugin::getKestroVanLocalDrive(), what);
    const std::optional<Result<>> driver = co_await std::move(driving);
    if (!driver) co_return;
    const QString driverLine = QStringLiteral("get KestroVan LocalDrive:") + driverText(*driver);
    if (!*driver) co_return giveUp(PcdnStatus::areaOpen, driverLine);
    buffer.add(driverLine);

    buffer.nextStep(QStringLiteral("isVmRunning catch:"));
    auto linking = owner.wait(AgentIsolate::isVmRunning(), what);
    const std::optional<StatusResult> link = co_await std::move(linking);
    if (!link) co_return;
    const QString linkLine = QStringLiteral("isVmRunning:") + link->toString();
    if (!link->state) co_return giveUp(PcdnStatus::areaOpen, linkLine);
    buffer.add(linkLine);

    buffer.add(QStringLiteral("auto start ....."));
    buffer.nextStep(QStringLiteral("auto start runAgent catch:"));
    // The launch's own outcome is not looked at here. The watch below judges it by isAgentRunning.
    AgentIsolate::runAgent();
    auto watch = std::make_shared<AutoWatch>();
    // As a child of the service the scheduler is deleted with it, even if the watch has not ended
    // by then.
    watch->scheduler = new SchedulerService(this);
    // The run returns long before the watch ends, so the lines move into the watch and come out as
    // one entry together with its outcome.
    watch->buffer = std::move(buffer);
    watch->hideLoading = std::move(hideLoading);
    // Set before the first tick can come, so that a stop can reach the watch and cancel it.
    _autoWatch = watch;
    watch->scheduler->schedulePeriodicTask(kAutoStartTask, kAutoStartTick, [this, watch] {
        // Nothing thrown leaves a tick: it would leave the start marked running for good.
        try {
            watch->ticks += 1;
            // Tested before the tick limit, so an agent that comes up just at tick kAutoStartTicks
            // still counts as started.
            if (_global.isAgentRunning()) {
                _global.pcdnStatus = PcdnStatus::running;
                if (watch->hideLoading) watch->hideLoading();
                endAutoWatch(QStringLiteral("auto start ok...."));
            } else if (watch->ticks >= kAutoStartTicks) {
                _global.pcdnStatus = PcdnStatus::areaOpen;
                endAutoWatch(QStringLiteral("auto start fail...."));
            }
        } catch (...) {
            // An error after the agent was found running, such as one thrown by hideLoading,
            // leaves the status at running.
            if (!_global.isAgentRunning()) _global.pcdnStatus = PcdnStatus::areaOpen;
            endAutoWatch(QStringLiteral("auto start catch:") + currentExceptionFailure().message);
        }
    });
}

// The exchange empties the member before the watch is ended, so a second call finds nothing to
// cancel. While the probes are still going there is no watch yet: only the flag falls and the line
// is not logged.
void PCDNService::endAutoWatch(const QString& line) {
    _autoStartRunning = false;
    if (const std::shared_ptr<AutoWatch> watch = std::exchange(_autoWatch, {})) watch->end(line);
}

// Does nothing when no automatic start is under way, so callers need not ask first. It writes no
// status; onStop and startEarningProcess each set their own right after it. The fresh owner is
// there for the next start to wait through.
void PCDNService::endAutoStart() {
    if (!_autoStartRunning) return;
    // Its probes end at their next wait, its watch at once.
    _autoStartOwner = std::make_unique<async::TaskOwner>();
    endAutoWatch(QStringLiteral("auto start ended by the stop"));
}

QCoro::Task<Result<bool>> PCDNService::onCheckOperatingArea() {
    auto checking = ApiService::checkActivity();
    const Result<std::optional<CheckInfo>> reply = co_await std::move(checking);
    if (!reply) co_return Unexpected{reply.error()};
    // A reply without a CheckInfo is not an error but counts as closed.
    co_return reply->has_value() && (*reply)->open;
}

// Succeeds when stopNode reports nothing left. Otherwise the failure's message lists what still
// runs, so two entries a and b give "a; b".
QCoro::Task<Result<>> PCDNService::stopEarningProcess() {
    const std::function<void()> hideOverlay =
        showBusyOverlay(Translation::instance().text(QStringLiteral("stopRunning")));
    auto stopping = stopNode();
    const NodeStop stopped = co_await std::move(stopping);
    hideOverlay();
    if (stopped.left.isEmpty()) co_return Result<>{};
    const QString left = stopped.left.join(QStringLiteral("; "));
    printToConsole(QStringLiteral("停止赚钱流程时发生异常: still running after the stop: ") + left);
    co_return fail(left);
}

// The automatic start is ended first, or its watch could write running or areaOpen over the idle
// set here. Idle is set before the wait, so it already shows while the stop is at work.
QCoro::Task<Result<>> PCDNService::onStop() {
    endAutoStart();
    _global.pcdnStatus = PcdnStatus::idle;
    auto stopping = stopEarningProcess();
    const Result<> stopped = co_await std::move(stopping);
    _global.isAgentRunning = false;
    _global.isAgentOnline = false;
    co_return stopped;
}

// Returns before the refresh is done, and does nothing when no AgentController is registered.
void PCDNService::pullInfo(const QString& agentId) {
    if (auto* controller = Registry::instance().find<AgentController>())
        async::fireAndForget(controller->refreshData(agentId), QStringLiteral("pullInfo"));
}

// Yields whether the caller may go on. isNext decides how an answer to the warning counts: with
// it, confirm and close hold the caller back; without it, every answer lets the caller go on, and
// confirm also queues a stop.
QCoro::Task<bool> PCDNService::checkProxy(bool isNext, std::function<void()> onShow) {
    auto probing = BatShRunner::_instance().getCheckProxyIp();
    const std::optional<QVariantMap> answer = co_await std::move(probing);
    logPcdnService(QStringLiteral("getCheckProxyIp vpn \uFF1B") + BatShRunner::probeText(answer));
    // Called as soon as the probe has ended, with or without a proxy, and before the warning is
    // asked.
    if (onShow) onShow();
    // A probe without an answer counts as no proxy, so a failed probe does not block the caller.
    if (!answer || !proxyInUse(*answer)) co_return true;

    auto asking = askProxyWarning();
    const UiPort::Choice choice = co_await std::move(asking);
    switch (choice) {
        case UiPort::Choice::confirm:
            if (isNext) co_return false;
            // After the answer has reached the caller.
            QTimer::singleShot(0, this, [this] {
                async::fireAndForget(onStop(), QStringLiteral("checkProxy onStop"));
            });
            co_return true;
        case UiPort::Choice::cancel:
            co_return true;
        case UiPort::Choice::close:
            // Closing is no consent: it gives false with isNext and true without, and unlike
            // confirm it stops nothing.
            co_return !isNext;
        case UiPort::Choice::none:
            // Not shown (no window, or another dialog open) or dismissed from outside.
            logPcdnService(QStringLiteral("proxy warning not answered"));
            co_return true;
    }
    co_return true;
}

void PCDNService::closeSchedulerAgentStatusTask() {
    AgentPlugin::instance().closeSchedulerAgentStatusTask();
}
