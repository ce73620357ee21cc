/*
 * Runs the client's repeating work as two independent flows, so a slow answer on one side does not
 * hold up the other. A tick triggers both: the storage side checks the node and then starts the
 * notices, the version check, the income bridge and the PCDN hint; the PCDN side learns the agent
 * id, refreshes its information and, less often, looks at the agent's processes. Answers end in
 * the observables that the screens watch. The sides meet in `isAgentRunning`, which the PCDN side
 * writes and the storage side reads for the hint.
 */
#include "services/global_service.h"

#include "common/clock.h"
#include "config/daemon_config.h"
#include "controllers/locale_controller.h"
#include "utils/async.h"
#include "utils/console.h"
#include "utils/file_logger.h"
#include "utils/logger_factory.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"
#include "utils/string_extension.h"

#include <exception>
#include <optional>

using namespace std::chrono_literals;

namespace {

// Both the timer's interval and the amount a tick adds to the elapsed counters, so the counters
// stay in seconds when this changes. The process check thus falls due after 6 ticks and the proxy
// check after 120.
constexpr int kTickSeconds = 5;
constexpr int kProcessCheckSeconds = 30;
constexpr int kProxyCheckSeconds = 600;
// Compared with `<=`, so counts 0 to 3 still allow a try: the fourth failed binding raises the
// count to 4 and ends the automatic ones.
constexpr int kMaxBindFailures = 3;

QString today() { return Clock::instance().now().date().toString(QStringLiteral("yyyy-MM-dd")); }

// Awaits a started controller call and logs its failure with `prefix`.
QCoro::Task<> logFailure(QCoro::Task<Result<>> call, QString prefix,
                         std::function<void(const QString&)> log) {
    Result<> outcome;
    try {
        outcome = co_await std::move(call);
    } catch (...) {
        // A thrown error becomes the same kind of failure as a returned one, so both end in the
        // one log line below and nothing escapes to the unawaited caller.
        outcome = currentExceptionFailure();
    }
    if (!outcome) log(prefix + outcome.error().message);
}

}  // namespace

GlobalService::GlobalService(ControllerFactories factories, QObject* parent)
    : QObject(parent),
      _localeController(Registry::instance().find<LocaleController>()),
      _factories(std::move(factories)),
      _storageSide(QStringLiteral("periodicTask storage side")),
      _pcdnSide(QStringLiteral("periodicTask PCDN side")),
      _binding(QStringLiteral("bindKey")) {}

GlobalService::~GlobalService() = default;

void GlobalService::log(const QString& text) const {
    static const Logger& logger = LoggerFactory::createLogger(LoggerName::t3);
    logger.info(QStringLiteral("[Global SERVICE]:") + text);
}

void GlobalService::start() {
    _scheduler.schedulePeriodicTask(kPeriodicTask, std::chrono::seconds(kTickSeconds),
                                    [this] { tick(); });
}

void GlobalService::tick() {
    _storageSide.trigger([this] { return runStorageSide(); });
    // Time passes for the two checks whether or not this tick gets to run them.
    processCheckElapsed += kTickSeconds;
    proxyCheckElapsed += kTickSeconds;
    // Triggered after the counters are raised, so the run sees this tick's time: the sixth tick
    // brings the process counter to exactly 30, which passes the check.
    _pcdnSide.trigger([this] { return runPcdnSide(); });
}

QCoro::Task<> GlobalService::upDataRunStatus(bool running, bool online) {
    // Both flags are set before anything is awaited, so observers see the new state even when the
    // configuration has to be read again.
    isEdgeRunning.set(running);
    isEdgeOnline.set(online);
    if (!running || !online) co_return;
    // A configuration that is not loaded yet becomes null here and is treated like one without a
    // node id: both lead to a new read.
    DaemonConfig* config = DaemonConfig::getInstance().value_or(nullptr);
    if (config && !config->nodeId().isEmpty()) co_return;
    if (auto* daemon = Registry::instance().find<DaemonServicePort>())
        co_await daemon->loadDaemonConfig();
}

void GlobalService::upDataIpError(const QString& text) {
    ipError.set(text);
    log(QStringLiteral("_ip error: ") + text);
}

void GlobalService::markTooltipClosedToday() {
    // The date is stored as text and compared with `today()` in `checkIfShouldShow`, so both must
    // keep the same format. Once the local date changes, the texts differ and the hint may show
    // again.
    PreferencesHelper::setString(QString::fromLatin1(Prefs::tooltipClosedDate.key), today());
    showPcdnTooltip.set(false);
}

// ---- storage side ----

QCoro::Task<> GlobalService::runStorageSide() {
    // Starts as a success, so without a registered node service the steps below still run. A
    // failed check skips them all until the next tick.
    Result<> outcome;
    try {
        if (auto* daemon = Registry::instance().find<DaemonServicePort>()) {
            auto checking = daemon->checkEdgeExeState();
            outcome = co_await std::move(checking);
        }
        if (outcome) {
            // The notices and the version check are started without waiting, so their requests do
            // not keep this side busy and the next tick can check the node again.
            startNotices();
            startVersionCheck();
            if (auto* miner = Registry::instance().find<MinerBridgePort>()) miner->activate();
            // Comes after the state check, so the hint is decided on the running flag that check
            // may just have reported.
            checkIfShouldShow();
        }
    } catch (...) {
        outcome = currentExceptionFailure();
    }
    if (!outcome) {
        log(QStringLiteral("_execute tasksT3 error: ") + outcome.error().message);
        printToConsole(QStringLiteral("_execute tasksT3 error: ") + outcome.error().message);
    }
}

void GlobalService::startNotices() {
    auto failed = [this](const QString& text) { log(text); };
    Registry& registry = Registry::instance();
    if (registry.isRegistered<NoticeControllerPort>()) {
        // A controller that is already registered is asked while the home screen is visible; one
        // that is made below is asked at once, whatever screen is open.
        if (!isHomeVisible()) return;
        if (auto* notices = registry.find<NoticeControllerPort>()) {
            async::fireAndForget(
                logFailure(notices->getNotice(), QStringLiteral("Failed to get notice: "), failed),
                QStringLiteral("getNotice"));
        }
        return;
    }
    log(QStringLiteral("NoticeController not registered"));
    if (!_factories.notice) return;
    // The registry takes ownership, so the next tick finds this controller and goes through the
    // branch above.
    NoticeControllerPort& notices = registry.put(_factories.notice());
    async::fireAndForget(
        logFailure(notices.getNotice(), QStringLiteral("Failed to get notice: "), failed),
        QStringLiteral("getNotice"));
}

void GlobalService::startVersionCheck() {
    auto failed = [this](const QString& text) { log(text); };
    Registry& registry = Registry::instance();
    AppControllerPort* app = registry.find<AppControllerPort>();
    if (!app) {
        log(QStringLiteral("AppController not registered"));
        if (!_factories.app) return;
        app = &registry.put(_factories.app());
    }
    // This runs on each successful storage tick; the `true` asks the controller to throttle,
    // without which the version would be checked every few seconds.
    async::fireAndForget(
        logFailure(app->onCheckVer(true), QStringLiteral("Failed to check version: "), failed),
        QStringLiteral("onCheckVer"));
}

// The PCDN hint shows while the storage node runs and the agent does not, unless the user
// closed it today.
void GlobalService::checkIfShouldShow() {
    // When neither the node nor the agent runs, no branch applies and the hint keeps the value it
    // had.
    if (isEdgeRunning() && !isAgentRunning()) {
        const QString closed = PreferencesHelper::value(Prefs::tooltipClosedDate);
        showPcdnTooltip.set(closed != today());
    } else if (isAgentRunning()) {
        showPcdnTooltip.set(false);
    }
}

// ---- PCDN side ----

QCoro::Task<> GlobalService::runPcdnSide() {
    try {
        // Repeated at each run until a non-empty id has been read; after that the stored id is
        // used without reading the file again.
        if (!isAgentIdKnown) co_await checkAndUpdateAgentId();
        if (!agentId.isEmpty()) {
            if (auto* pcdn = Registry::instance().find<PCDNServicePort>())
                pcdn->pullInfo(agentId.trimmed());
        }
        const bool checkVpm = PreferencesHelper::value(Prefs::checkVpm);
        // Everything below runs on about one tick in six. The counter is cleared before the
        // processes are queried, so the time those queries take already counts towards the next
        // check, and a missing plugin also waits the full interval.
        if (processCheckElapsed < kProcessCheckSeconds) co_return;
        processCheckElapsed = 0;

        AgentPluginPort* plugin = Registry::instance().find<AgentPluginPort>();
        if (!plugin) co_return;
        const bool agentRuns = co_await plugin->isProcessRun(QStringLiteral("agent.exe"));
        const bool controllerRuns = co_await plugin->isProcessRun(QStringLiteral("controller.exe"));
        const bool agentRunning = agentRuns && controllerRuns;
        // The third value printed is still the result of the previous check; the new one is stored
        // at the end of this run.
        printToConsole(
            QStringLiteral("agent.exe: %1, controller.exe: %2, isAgentRunning: %3")
                .arg(boolText(agentRuns), boolText(controllerRuns), boolText(isAgentRunning())));

        if (agentRunning) {
            const bool hasT4Bind = PreferencesHelper::value(Prefs::hasT4Bind);
            const QString key = PreferencesHelper::value(Prefs::bindKey);
            // Not beside the binding wizard's: its new key would meet this retry's old one.
            if (!hasT4Bind && !key.isEmpty() && bindFailureCount <= kMaxBindFailures &&
                !plugin->isBinding())
                _binding.trigger([this, plugin, key] { return bindAgentKey(*plugin, key); });
            FileLogger::log(QStringLiteral("checkProxy： %1;%2")
                                .arg(toInt(pcdnStatus()))
                                .arg(boolText(checkVpm)),
                            QStringLiteral("vpn"));
            // The counter goes on growing while the agent is down, so a long pause makes the probe
            // due at the first check that finds the agent running. It is cleared even when the
            // status or the `checkVpm` setting then rules the probe out, which puts the next
            // chance 600 seconds later.
            if (proxyCheckElapsed >= kProxyCheckSeconds) {
                proxyCheckElapsed = 0;
                if (pcdnStatus() == PcdnStatus::running && !checkVpm) scheduleProxyCheck();
            }
        }
        // Stored last: if a query or a setting above throws, the screens keep the last known
        // state.
        if (agentRunning != isAgentRunning()) isAgentRunning.set(agentRunning);
    } catch (...) {
        log(QStringLiteral("_execute tasksT4 error: ") + currentExceptionFailure().message);
    }
}

// A flow of its own, one at a time: the controller may take a minute to answer, and the
// ticks meanwhile go on refreshing the node information.
QCoro::Task<> GlobalService::bindAgentKey(AgentPluginPort& plugin, QString key) {
    std::optional<StatusResult> result;
    try {
        auto binding = _owner.wait(plugin.bindKey(key), QStringLiteral("bindKey"));
        result = co_await std::move(binding);
    } catch (...) {
        // Thrown, it counts as no attempt, as a thrown error ends a tick's check.
        log(QStringLiteral("_execute tasksT4 error: ") + currentExceptionFailure().message);
        co_return;
    }
    // Nothing: the service has gone while the controller answered.
    if (!result) co_return;
    // An answer with a false state counts towards the limit; a success leaves the count as it is.
    if (!result->state) ++bindFailureCount;
    log(QStringLiteral("T4Bind status: ") + result->toString());
}

QCoro::Task<> GlobalService::checkAndUpdateAgentId() {
    AgentPluginPort* plugin = Registry::instance().find<AgentPluginPort>();
    if (!plugin) co_return;
    const Result<QString> read = co_await plugin->readAgentId();
    if (!read.has_value()) {
        // The failure is a value, so the line names where it was met in place of a trace.
        log(QStringLiteral("Error reading agentId: ") + read.error().message +
            QStringLiteral("\nGlobalService::checkAndUpdateAgentId"));
        co_return;
    }
    const QString id = read.value().trimmed();
    agentId = id;
    // An empty id is no error but stays unknown, so the next run reads again. A failed read
    // returns earlier and leaves both fields untouched.
    isAgentIdKnown = !id.isEmpty();
}

void GlobalService::scheduleProxyCheck() {
    // The lambda captures nothing because its closure is gone once this statement ends, while the
    // coroutine still sleeps. The PCDN service is looked up after the sleep, so one that was
    // removed in those three seconds is not called.
    async::fireAndForget(
        []() -> QCoro::Task<> {
            co_await sleepFor(3s);
            if (auto* pcdn = Registry::instance().find<PCDNServicePort>())
                co_await pcdn->checkProxy();
        }(),
        QStringLiteral("checkProxy"));
}
