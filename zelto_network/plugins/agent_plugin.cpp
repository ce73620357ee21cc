#include "plugins/agent_plugin.h"

#include "channelService/native_app.h"
#include "common/clock.h"
#include "plugins/agent_isolate.h"
#include "plugins/kestrovan_plugin.h"
#include "plugins/own_images.h"
#include "plugins/step_check.h"
#include "services/global_service.h"
#include "utils/async.h"
#include "utils/file_helper.h"
#include "utils/logger_factory.h"
#include "utils/preference_keys.h"
#include "utils/preferences_helper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace std::chrono_literals;

namespace {

void logError(const QString& text) {
    LoggerFactory::createLogger(LoggerName::t3)
        .warning(QStringLiteral("[Agent Plugin Error] : ") + text);
}

}  // namespace

AgentPlugin& AgentPlugin::instance() {
    static AgentPlugin* plugin = new AgentPlugin();
    return *plugin;
}

Result<bool> AgentPlugin::checkAgent() {
    const Result<QString> work = FileHelper::getWorkAgentPath();
    if (!work) return Unexpected{work.error()};
    return QFileInfo(QDir::fromNativeSeparators(*work) + QStringLiteral("/agent.exe")).isFile();
}

QCoro::Task<StatusResult> AgentPlugin::bindKey(QString key) {
    // One binding at a time: the key stored, the controller's run that reads it and the
    // flag its answer sets belong together, so a second binding waits for the first to
    // end (the wizard's new key after the main loop's retry, never beside it).
    while (_binding) {
        auto ended = async::nextSignal(_binding.get(), &QObject::destroyed);
        co_await ended;
    }
    _binding = std::make_unique<QObject>();
    auto bound = bindOnce(std::move(key));
    const StatusResult result = co_await std::move(bound);
    _binding.reset();
    co_return result;
}

QCoro::Task<StatusResult> AgentPlugin::bindOnce(QString key) {
    if (!PreferencesHelper::setString(QLatin1String(Prefs::bindKey.key), key))
        co_return StatusResult::failed(QStringLiteral("bind t4Key error could not store the key"),
                                       QStringLiteral("ERROR"));
    auto binding = AgentIsolate::bindKey();
    const Result<StatusResult> result = co_await std::move(binding);
    // A binding that cannot even be tried (a missing folder, a refused controller) says
    // nothing about the node's binding: the stored flag stays, so that a bound node is not
    // unbound by it. Only the controller's answer is stored.
    if (!result)
        co_return StatusResult::failed(QStringLiteral("bind t4Key error ") + result.error().message,
                                       QStringLiteral("ERROR"));
    PreferencesHelper::setBool(QLatin1String(Prefs::hasT4Bind.key), result->state);
    co_return *result;
}

QCoro::Task<bool> AgentPlugin::isProcessRun(QString imageName) {
    // The process list is read in a worker, off the UI thread.
    auto finding = own_images::running(std::move(imageName));
    const std::vector<std::uint32_t> running = co_await std::move(finding);
    co_return !running.empty();
}

QCoro::Task<Result<QString>> AgentPlugin::readAgentId() {
    const Result<QString> work = FileHelper::getWorkAgentPath();
    if (!work) {
        logError(QStringLiteral("read agent_id error :") + work.error().message);
        co_return QString();
    }
    QFile file(QDir::fromNativeSeparators(*work) + QStringLiteral("/.zeltoagent/agent_id"));
    if (!file.exists()) co_return QString();
    if (!file.open(QIODevice::ReadOnly)) {
        logError(QStringLiteral("read agent_id error :") + file.errorString());
        co_return QString();
    }
    // Whole and untrimmed: the main loop trims it.
    co_return QString::fromUtf8(file.readAll());
}

void AgentPlugin::monitorAgentStatus(int index, SharedSteps steps, std::function<void(bool)> done) {
    setSteps(std::move(steps));
    _watchOwner = std::make_unique<async::TaskOwner>();
    _watch = Watch{index, 0, false, std::move(done)};
    AgentIsolate::runAgent();
    _scheduler.schedulePeriodicTask(kTaskName, 3s, [this] { tick(); });
}

void AgentPlugin::closeSchedulerAgentStatusTask() {
    _scheduler.cancelTask(kTaskName);
    _watchOwner->end();
}

void AgentPlugin::tick() {
    _watch.ticks += 1;
    GlobalService* global = globalService();
    const bool running = global && global->isAgentRunning.value();
    const QString subtitle =
        running ? QStringLiteral("pcd_task_success") : QStringLiteral("pcd_task_fail");
    if (running) {
        closeSchedulerAgentStatusTask();
        updateStep(_watch.index, true, subtitle);
        global->pcdnStatus = PcdnStatus::areaOpen;
        if (_watch.done) _watch.done(true);
        return;
    }
    if (_watch.ticks < kTicksBeforeFailure) return;
    if (global) global->pcdnStatus = PcdnStatus::checkFailed;
    if (_watch.retried) {
        updateStep(_watch.index, false, subtitle,
                   {QStringLiteral("pcd_restartError2"), true, nullptr, nullptr, {}});
    } else {
        updateStep(_watch.index, false, subtitle,
                   {QStringLiteral("pcd_restartError"), true,
                    [this] { async::fireAndForget(retry(), QStringLiteral("agent retry")); },
                    &step_check::offerRestart, QStringLiteral("pcd_task_restart")});
    }
    if (_watch.done) _watch.done(false);
}

QCoro::Task<> AgentPlugin::retry() {
    // Once per watch: the retry's button goes with the step it rewrites below.
    if (_watch.retried) co_return;
    _watch.ticks = 0;
    _watch.retried = true;
    updateStep(_watch.index, false, QString(), {std::nullopt, false, nullptr, nullptr, {}});
    const async::TaskOwner& owner = *_watchOwner;
    auto killing = owner.wait(AgentIsolate::killProcesses(), QStringLiteral("agent retry: kill"));
    if (!co_await std::move(killing)) co_return;
    auto pause = owner.sleep(2s);
    if (!co_await std::move(pause)) co_return;
    auto daemon =
        owner.wait(KestroVanPlugin::killProcesses(), QStringLiteral("agent retry: daemon kill"));
    if (!co_await std::move(daemon)) co_return;
    auto settle = owner.sleep(2s);
    if (!co_await std::move(settle)) co_return;
    AgentIsolate::runAgent();
}
