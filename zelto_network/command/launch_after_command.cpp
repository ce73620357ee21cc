/*
 * Runs a launch phase in two parts: it registers controllers that are built at their first lookup,
 * then goes through the storage node, public address, helper downloads, agent archive and
 * documentation base in turn. Helpers turn thrown errors and failed results into one form, so a
 * failing step becomes a note and the next one still runs. The notes gather in one buffer shared
 * by the file, which is logged and emptied when the phase reaches its end. The storage node and
 * tools steps may still be running by then.
 */
#include "command/launch_after_command.h"

#include "command/launch_step.h"
#include "common/result.h"
#include "config/app_config.h"
#include "network/network_helper.h"
#include "page/index/splash_progress.h"
#include "page/setting/setting_controller.h"
#include "services/agent_controller.h"
#include "services/api_service.h"
#include "services/daemon_service.h"
#include "services/downloads.h"
#include "services/global_service.h"
#include "services/miner_controller.h"
#include "services/notice_controller.h"
#include "utils/async.h"
#include "utils/console.h"
#include "utils/logger_factory.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"
#include "widgets/env_check/env_controller.h"

#include <memory>

namespace {

// The phase's notes, logged together at its end.
PhaseNotes afterPhase;

// An awaited step's failure or thrown error as one value.
template <class T>
QCoro::Task<Result<T>> caught(QCoro::Task<Result<T>> step) {
    // A failure can be built without a T, so the variable has a value before the try block assigns
    // the real outcome.
    Result<T> outcome = fail(QString());
    try {
        outcome = co_await std::move(step);
    } catch (...) {
        outcome = currentExceptionFailure();
    }
    co_return outcome;
}

// Gives a task without a value the form the guards take. It catches nothing: an exception passes
// through to whoever awaits the result.
QCoro::Task<Result<>> asResult(QCoro::Task<> step) {
    co_await std::move(step);
    co_return Result<>{};
}

// Drops the value of a success and keeps just the message of a failure, for steps whose caller
// needs no more than whether they worked.
template <class T>
QCoro::Task<Result<>> withoutValue(QCoro::Task<Result<T>> step) {
    const Result<T> outcome = co_await std::move(step);
    if (!outcome) co_return fail(outcome.error().message);
    co_return Result<>{};
}

// A step started without waiting for it. Its guard sees only what happens before its
// first wait (the step has then already ended); a later failure goes where every
// unwaited task's failure goes.
QCoro::Task<> startUnwaited(QCoro::Task<Result<>> step, QString onError, QString what) {
    // QCoro tasks start when called, so the step has already run up to its first wait here. Being
    // ready means it finished or threw without waiting, and awaiting it cannot suspend.
    if (step.isReady()) {
        auto ended = caught(std::move(step));
        const Result<> outcome = co_await std::move(ended);
        if (!outcome) afterPhase.note(onError + outcome.error().message);
        co_return;
    }
    // The task and label are passed as parameters, not captured: parameters live in the
    // coroutine's frame, while captures would die with this temporary lambda at the first
    // suspension.
    async::fireAndForget(
        [](QCoro::Task<Result<>> running, QString label) -> QCoro::Task<> {
            const Result<> outcome = co_await std::move(running);
            if (!outcome) async::reportFailure(label, outcome.error().message);
        }(std::move(step), what),
        what);
}

// Checked while registering, because the factories run later, at the first lookup, where a failure
// would no longer land in this phase's notes.
Result<> needsGlobalService() {
    if (Registry::instance().find<GlobalService>()) return {};
    return fail(QStringLiteral("GlobalService is not registered"));
}

// The storage node service registered in the first phase, as its own type.
Result<DaemonService*> storageNodeService() {
    // The cast gives null both when nothing is registered under the port and when another
    // implementation is, so the two cases share one failure.
    auto* service = dynamic_cast<DaemonService*>(Registry::instance().find<DaemonServicePort>());
    if (!service) return fail(QStringLiteral("the storage node service is not registered"));
    return service;
}

// The clearing is awaited before the address is asked for, so the old cached one is gone by then.
// An exception is the sole way this step fails; the address itself is just printed.
QCoro::Task<Result<>> refreshPublicIp() {
    auto clearing = NetworkHelper::clearCachedIP();
    co_await std::move(clearing);
    auto asking = NetworkHelper::getUserIP(true);
    const QString ip = co_await std::move(asking);
    printToConsole(QStringLiteral("freshIp:") + ip);
    co_return Result<>{};
}

// The agent download's progress, on the splash while it shows.
void relayProgress(double fraction) {
    printToConsole(QStringLiteral("progress:") + QString::number(fraction));
    // Looked up anew for each report, so progress that arrives while no callback is set is printed
    // and nothing more.
    if (const auto& splash = splashProgressCallback()) splash(fraction);
}

// Downloads the agent archive when the server's MD5 text differs from the identity of
// the archive last taken. False: the text could not be fetched, and the phase ends.
QCoro::Task<Result<bool>> updateAgentArchive() {
    auto fetching = DownloadAgent::fetchMd5Checksum();
    const QString serverMd5 = co_await std::move(fetching);
    afterPhase.note(QStringLiteral("fetchMd5Checksum :") + serverMd5);
    if (serverMd5.contains(QLatin1String("Pavix"))) co_return false;
    const std::optional<QString> taken =
        PreferencesHelper::getString(QString::fromLatin1(Prefs::md5.key));
    afterPhase.note(QStringLiteral("oidMd5=") + taken.value_or(QStringLiteral("null")));
    // An absent stored text equals no string, so a first run downloads. With "abc" stored and
    // "abc" from the server the archive is kept; with "abd" from the server it is fetched again.
    if (taken == serverMd5) co_return true;
    auto downloading = DownloadAgent::downloadAgent(relayProgress);
    const DownloadResult result = co_await std::move(downloading);
    afterPhase.note(QStringLiteral("downloadAgent :") + result.toString());
    if (!result.success) co_return fail(result.error);
    co_return true;
}

// The base of the Chinese documentation links.
QCoro::Task<Result<>> fetchDocumentationBase() {
    auto asking = ApiService::gitbook();
    const std::optional<QString> base = co_await std::move(asking);
    // On this path the address already in the configuration stays as it was.
    if (!base) co_return fail(QStringLiteral("the server named no documentation base"));
    AppConfig::setEnUrl(*base);
    co_return Result<>{};
}

}  // namespace

// Empty after a phase that ran to its end. After one that ended early it still holds the notes,
// until the next set-up clears them.
QString LaunchAfterCommand::logBuffer() { return afterPhase.text; }

QCoro::Task<> LaunchAfterCommand::setUp() {
    afterPhase.text.clear();
    Registry& registry = Registry::instance();

    // Made at their first lookup by type.
    afterPhase.guarded(QStringLiteral("init notice error : "), [&registry]() -> Result<> {
        // The factory below does not use the service itself, yet the controller is left
        // unregistered when the service is missing.
        if (const Result<> global = needsGlobalService(); !global) return global;
        registry.putLazy<NoticeControllerPort>([] { return std::make_unique<NoticeController>(); });
        return {};
    });
    afterPhase.guarded(QStringLiteral("init miner error : "), [&registry] {
        registry.putLazy<MinerController>([] { return std::make_unique<MinerController>(); });
    });
    afterPhase.guarded(QStringLiteral("init setting error : "), [&registry] {
        registry.putLazy<SettingController>([] { return std::make_unique<SettingController>(); });
    });
    afterPhase.guarded(QStringLiteral("init agent  error : "), [&registry]() -> Result<> {
        if (const Result<> global = needsGlobalService(); !global) return global;
        // Captures nothing and looks the service up when the controller is first asked for, so the
        // service must still be registered at that moment.
        registry.putLazy<AgentController>([] {
            return std::make_unique<AgentController>(Registry::instance().get<GlobalService>());
        });
        return {};
    });
    afterPhase.guarded(QStringLiteral("init env error : "), [&registry]() -> Result<> {
        if (const Result<> global = needsGlobalService(); !global) return global;
        registry.putLazy<EnvController>([] {
            return std::make_unique<EnvController>(Registry::instance().get<GlobalService>());
        });
        return {};
    });

    // The storage node's configuration: read, and written when it names no node yet.
    if (const Result<DaemonService*> daemon = storageNodeService(); daemon) {
        auto init = asResult((*daemon)->init());
        auto starting =
            startUnwaited(std::move(init), QStringLiteral("daemon service init  error : "),
                          QStringLiteral("DaemonService.init"));
        // Waits for the start, not for the initialization: the steps below may run while it is
        // still in progress.
        co_await std::move(starting);
    } else {
        afterPhase.note(QStringLiteral("daemon service init  error : ") + daemon.error().message);
    }

    {
        auto refreshing = caught(refreshPublicIp());
        const Result<> refreshed = co_await std::move(refreshing);
        if (!refreshed)
            afterPhase.note(QStringLiteral("getUserIP  error : ") + refreshed.error().message);
    }

    afterPhase.guarded(QStringLiteral("down VmName  error : "), []() -> Result<> {
        if (const Result<QString> scanner = DownLoadVmName::download(); !scanner)
            return fail(scanner.error().message);
        return {};
    });

    {
        auto tools = withoutValue(DownLoadPSTools::download());
        auto starting = startUnwaited(std::move(tools), QStringLiteral("down pstools  error : "),
                                      QStringLiteral("DownLoadPSTools.download"));
        co_await std::move(starting);
    }

    {
        auto updating = caught(updateAgentArchive());
        const Result<bool> updated = co_await std::move(updating);
        // Three outcomes: a failure, such as a broken download, is noted and the phase goes on;
        // false ends the phase before the documentation step; true simply continues.
        if (!updated) {
            afterPhase.note(QStringLiteral("download Agent  error : ") + updated.error().message);
        } else if (!*updated) {
            co_return;  // no MD5 text: the client runs with the archive it has
        }
    }

    {
        auto fetching = caught(fetchDocumentationBase());
        const Result<> fetched = co_await std::move(fetching);
        if (!fetched)
            afterPhase.note(QStringLiteral("set gitbook error: ") + fetched.error().message);
    }

    afterPhase.note(QStringLiteral("Execution completed"));
    static const Logger& logger = LoggerFactory::createLogger(LoggerName::t3);
    // Logged before the buffer is cleared. Failures of unwaited steps that come after their first
    // wait are reported on their own and are not part of this text.
    logger.info(QStringLiteral("[AfterCommand]") + afterPhase.text);
    afterPhase.text.clear();
}
