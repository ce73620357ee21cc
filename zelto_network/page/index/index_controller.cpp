/*
 * Starts the main loop, the area check and a series of housekeeping chores when the shell comes
 * up. The check changes the PCDN status provided that its claim still holds, while the chores
 * collect their notes in one string that is logged at the end. The proxy probe and the final
 * process kill are awaited in full. The chores between them go through startChore, which does not
 * hold up the series for one that is still running.
 */
#include "page/index/index_controller.h"

#include "command/bat_sh_runner.h"
#include "page/index/area_check.h"
#include "plugins/agent_isolate.h"
#include "plugins/agent_plugin.h"
#include "services/downloads.h"
#include "services/global_service.h"
#include "services/storage_migration.h"
#include "utils/async.h"
#include "utils/console.h"
#include "utils/log_service.h"
#include "utils/logger_factory.h"
#include "utils/preferences_helper.h"

#include <exception>

namespace {

bool isKnownAddress(const QString& value) {
    return !value.isEmpty() && value != QStringLiteral("unknown");
}

// Present, else downloaded; the download's progress goes nowhere.
QCoro::Task<> ensureAgent() {
    // A check that itself fails is treated like a missing agent, so both lead to the download.
    const Result<bool> present = AgentPlugin::checkAgent();
    if (present && *present) co_return;
    auto download = DownloadAgent::downloadAgent([](double) {});
    co_await std::move(download);
}

QCoro::Task<> killLeftoverAgents() {
    auto killing = AgentIsolate::killProcesses();
    co_await std::move(killing);
}

}  // namespace

IndexController::IndexController(GlobalService& global, QObject* parent)
    : QObject(parent), _global(global) {}

void IndexController::onInit() {
    _global.start();
    // A QCoro task begins running when it is called, so each of these two runs up to its first
    // wait inside onInit, and the check takes its claim before the chores begin.
    async::fireAndForget(checkOperatingArea(), QStringLiteral("IndexController area check"));
    async::fireAndForget(runAfterStartChores(), QStringLiteral("IndexController chores"));
}

// `notes` is a reference held across this coroutine, so the caller has to await the task while the
// string is alive, as runAfterStartChores does.
QCoro::Task<> IndexController::startChore(QString& notes, QString errorPrefix, QCoro::Task<> chore,
                                          QString what) {
    // A coroutine keeps what it throws for whoever awaits it; a chore that failed before
    // its first wait has ended already, so its failure can still go into the record.
    if (!chore.isReady()) {
        // The chore may end after the record has been logged and the string is gone, so `notes` is
        // not passed on here.
        async::fireAndForget(std::move(chore), std::move(what));
        co_return;
    }
    try {
        // The chore has already ended, so this does not suspend; it rethrows what the chore threw,
        // for the handler below.
        co_await chore;
    } catch (...) {
        notes += errorPrefix + currentExceptionFailure().message + QLatin1Char('\n');
    }
}

void IndexController::onChangeIndex(int index) { _state.index.set(index); }

void IndexController::log(const QString& text) const {
    static const Logger& logger = LoggerFactory::createLogger(LoggerName::t3);
    logger.info(QStringLiteral("【Index】") + text);
}

QCoro::Task<> IndexController::checkOperatingArea() {
    auto checking = AreaCheck::run(_global, kAreaCheckTries);
    const AreaCheck::Outcome outcome = co_await std::move(checking);
    printToConsole(QStringLiteral("retryRes: ") + outcome.toString());
    // An overtaken answer is printed but changes nothing. This coroutine waits for nothing more
    // after the test, so the snapshot in `current` will do without isStillCurrent.
    if (!outcome.current) co_return;
    switch (outcome.answer) {
        case AreaCheck::Answer::open:
            _global.pcdnStatus.set(PcdnStatus::areaOpen);
            break;
        case AreaCheck::Answer::closed:
        case AreaCheck::Answer::failed:
            _global.pcdnStatus.set(PcdnStatus::areaClosed);
            break;
        case AreaCheck::Answer::noReply:
            break;
    }
}

void IndexController::storeProbedAddresses(const QVariantMap& probe) {
    // A key missing from the probe gives an empty string, which isKnownAddress rejects, so a
    // partial probe leaves the stored value alone.
    const QString localIp = probe.value(QStringLiteral("local_ip")).toString();
    const QString proxyIp = probe.value(QStringLiteral("proxy_ip")).toString();
    const QString localKey = QString::fromLatin1(Prefs::localIp.key);
    if (isKnownAddress(localIp) &&
        PreferencesHelper::getString(localKey).value_or(QString()).isEmpty())
        PreferencesHelper::setString(localKey, localIp);
    if (isKnownAddress(proxyIp))
        PreferencesHelper::setString(QString::fromLatin1(Prefs::proxyIp.key), proxyIp);
}

// Runs the chores in a fixed order. Each step's exception is caught and turned into a line of the
// notes, so one that fails does not keep the later ones from running.
QCoro::Task<> IndexController::runAfterStartChores() {
    QString notes;
    try {
        auto probing = BatShRunner::_instance().getCheckProxyIp();
        const std::optional<QVariantMap> probe = co_await std::move(probing);
        printToConsole(QStringLiteral("getCheckProxyIp: ") + BatShRunner::probeText(probe));
        notes += QStringLiteral("checkip:") + BatShRunner::probeText(probe) + QLatin1Char('\n');
        // A probe without a result is still noted above but stores nothing.
        if (probe) storeProbedAddresses(*probe);
    } catch (...) {
        notes += QStringLiteral("_init.checkProxyIp: ") + currentExceptionFailure().message +
                 QLatin1Char('\n');
    }

    {
        // The braces destroy each finished task before the next step. Since startChore returns
        // early for a chore that is still waiting, an agent download can go on while the log
        // cleanup and the steps after it run.
        auto starting = startChore(notes, QStringLiteral("_init.checkAgent: "), ensureAgent(),
                                   QStringLiteral("_init.checkAgent"));
        co_await starting;
    }
    {
        auto starting =
            startChore(notes, QStringLiteral("_init.cleanupOldLogs: "),
                       LogService::cleanupOldLogs(), QStringLiteral("_init.cleanupOldLogs"));
        co_await starting;
    }
    {
        auto starting = startChore(notes, QStringLiteral("killProcesses;  error : "),
                                   killLeftoverAgents(), QStringLiteral("killProcesses"));
        co_await starting;
    }
    {
        auto starting =
            startChore(notes, QStringLiteral("_init.clearStorage: "),
                       StorageMigration::clearStorage(), QStringLiteral("_init.clearStorage"));
        co_await starting;
    }

    try {
        // Awaited directly and not through startChore, because its result belongs in the record;
        // the log entry therefore waits for it.
        auto counting = AgentIsolate::killMainProcesses();
        const StatusResult counted = co_await std::move(counting);
        notes += QStringLiteral("killMainProcesses;  result : ") + counted.toString() +
                 QLatin1Char('\n');
    } catch (...) {
        notes += QStringLiteral("killMainProcesses;  error : ") +
                 currentExceptionFailure().message + QLatin1Char('\n');
    }
    // Holds what was known by now: a chore still running at this point has no line here.
    log(notes);
}
