#include "plugins/step_check.h"

#include "channelService/native_app.h"
#include "common/clock.h"
#include "plugins/base_plugin.h"
#include "services/global_service.h"
#include "services/ui_port.h"

#include <qcoro/qcorosignal.h>

using namespace std::chrono_literals;

void PendingStep::complete(StepsWarp result) {
    if (_result) return;
    _result = std::move(result);
    emit completed();
}

StepWaits& StepWaits::instance() {
    static StepWaits waits;
    return waits;
}

QCoro::Task<StepsWarp> PendingStep::result() {
    if (!_result) co_await qCoro(this, &PendingStep::completed);
    co_return *_result;
}

namespace {

constexpr int kFixRunsBeforeRestart = 3;

// What each call of a check keeps for its fix and retest buttons.
struct CheckRecord : std::enable_shared_from_this<CheckRecord> {
    BasePlugin* plugin = nullptr;
    StepCheckSpec spec;
    std::weak_ptr<QList<Steps>> steps;
    StepProbe shown;
    bool firstPassed = false;
    int fixRuns = 0;
    bool fixRunning = false;
    std::shared_ptr<PendingStep> pending;

    StepsWarp warp(bool passed) const {
        StepsWarp result;
        result.stepCurrent = passed ? spec.index + 1 : spec.index;
        if (auto list = steps.lock()) {
            result.list = *list;
            // What the steps show, not their buttons: a button holds its record, which keeps
            // this outcome, and the two would keep each other for ever.
            for (Steps& step : result.list) {
                step.onTap = nullptr;
                step.onRetry = nullptr;
            }
        }
        result.status = passed;
        return result;
    }
    // Points the plugin at this run's list before a write; false when the run is no longer
    // the one the dialog shows (closed, or replaced by a newer run): then it writes nothing,
    // neither a step nor the PCDN status.
    bool selectList() {
        SharedSteps list = steps.lock();
        if (!list) return false;
        plugin->setSteps(std::move(list));
        return plugin->isShown();
    }
    // The buttons own the record; it holds the list only weakly, so no cycle forms.
    std::function<void()> fixAction() {
        return [self = shared_from_this()] { runFix(self); };
    }
    std::function<void()> retestAction() {
        return [self = shared_from_this()] { retest(self); };
    }

    static void runFix(std::shared_ptr<CheckRecord> record);
    static QCoro::Task<> fix(std::shared_ptr<CheckRecord> record);
    static void retest(std::shared_ptr<CheckRecord> record);
    static QCoro::Task<> rerun(std::shared_ptr<CheckRecord> record);
};

// Starts a check run; a retest hands over the result the replaced run still owes.
QCoro::Task<StepsWarp> runCheck(BasePlugin& plugin, StepCheckSpec spec, SharedSteps steps,
                                std::shared_ptr<PendingStep> owed) {
    plugin.setSteps(steps);
    auto probing = spec.probe();
    const StepProbe probe = co_await std::move(probing);

    auto record = std::make_shared<CheckRecord>();
    record->plugin = &plugin;
    record->spec = std::move(spec);
    record->steps = steps;
    record->shown = probe;
    record->firstPassed = probe.passed;
    record->pending = owed ? std::move(owed) : std::make_shared<PendingStep>();

    co_await sleepFor(1s);
    if (!record->selectList()) co_return record->warp(false);
    plugin.updateStep(
        record->spec.index, probe.passed, probe.subtitle,
        {probe.des, true, record->retestAction(), record->fixAction(), record->spec.fixLabel});
    if (probe.passed) {
        StepsWarp passed = record->warp(true);
        record->pending->complete(passed);
        co_return passed;
    }
    if (GlobalService* global = plugin.globalService())
        global->pcdnStatus = PcdnStatus::checkFailed;
    std::shared_ptr<PendingStep> pending = record->pending;
    // Held weakly: the connection lives as long as the result the record owns.
    QObject::connect(&StepWaits::instance(), &StepWaits::checkClosed, pending.get(),
                     [weak = std::weak_ptr<CheckRecord>(record)] {
                         if (const std::shared_ptr<CheckRecord> held = weak.lock())
                             held->pending->complete(held->warp(false));
                     });
    auto waiting = pending->result();
    co_return co_await std::move(waiting);
}

void CheckRecord::runFix(std::shared_ptr<CheckRecord> record) {
    if (record->fixRunning) return;
    record->fixRunning = true;
    fix(std::move(record));
}

QCoro::Task<> CheckRecord::fix(std::shared_ptr<CheckRecord> record) {
    const std::function<void()> hide = showBusyOverlay(QString());
    auto fixing = record->spec.fix(record->shown);
    const StepProbe fixed = co_await std::move(fixing);
    hide();
    record->fixRunning = false;
    record->fixRuns += 1;
    record->shown = fixed;
    const bool passed = record->spec.keepFirstState ? record->firstPassed : fixed.passed;
    const bool restartNext = record->fixRuns >= kFixRunsBeforeRestart;
    std::function<void()> onTap =
        restartNext ? std::function<void()>(&step_check::offerRestart) : record->fixAction();
    const QString label =
        restartNext ? QStringLiteral("pcd_task_restart") : record->spec.repeatFixLabel;
    if (record->selectList())
        record->plugin->updateStep(record->spec.index, passed, fixed.subtitle,
                                   {fixed.des, true, nullptr, std::move(onTap), label});
    if (record->fixRuns != 1 || !record->pending->isOpen()) co_return;
    auto deciding = record->spec.afterFirstFix(fixed, record->warp(false));
    const std::optional<StepsWarp> outcome = co_await std::move(deciding);
    if (outcome) {
        record->pending->complete(*outcome);
        co_return;
    }
    // A check closed meanwhile offers no restart.
    if (!record->selectList()) co_return;
    auto asking = NativeApp::offerWindowsRestart();
    const bool restarting = co_await std::move(asking);
    if (restarting || !record->selectList()) co_return;
    if (passed) {
        // Declined after a step shown passed: the current step had moved on to a step that
        // nothing checks, whose bar would run for ever. The step waits on the restart
        // instead; its retest lets the run go on without one.
        record->plugin->updateStep(
            record->spec.index, false, fixed.subtitle,
            {QStringLiteral("pcd_task_restartPending"), true, record->retestAction(),
             &step_check::offerRestart, QStringLiteral("pcd_task_restart")});
    } else {
        // Declined on a step that keeps its failed state until the restart (the fix did its
        // part): the restart is what is missing, so it is what the step offers again; a
        // retest or another fix would find nothing left to do.
        record->plugin->updateStep(record->spec.index, false, fixed.subtitle,
                                   {fixed.des, true, nullptr, &step_check::offerRestart,
                                    QStringLiteral("pcd_task_restart")});
    }
    if (GlobalService* global = record->plugin->globalService())
        global->pcdnStatus = PcdnStatus::checkFailed;
}

void CheckRecord::retest(std::shared_ptr<CheckRecord> record) { rerun(std::move(record)); }

QCoro::Task<> CheckRecord::rerun(std::shared_ptr<CheckRecord> record) {
    if (!record->selectList()) co_return;
    const bool keep = record->spec.retestKeepsActions;
    record->plugin->updateStep(
        record->spec.index, false, record->shown.subtitle,
        {record->shown.des, false, keep ? record->retestAction() : nullptr,
         keep ? record->fixAction() : nullptr,
         keep ? std::optional<QString>(record->spec.fixLabel) : std::nullopt});
    if (record->spec.retestDelay.count() > 0) co_await sleepFor(record->spec.retestDelay);
    SharedSteps list = record->steps.lock();
    if (!list) co_return;
    auto running = runCheck(*record->plugin, record->spec, std::move(list), record->pending);
    co_await std::move(running);
}

}  // namespace

namespace step_check {

QCoro::Task<StepsWarp> run(BasePlugin& plugin, StepCheckSpec spec, SharedSteps steps) {
    return runCheck(plugin, std::move(spec), std::move(steps), nullptr);
}

void offerRestart() { NativeApp::offerWindowsRestart(); }

void endWaitingSteps() { emit StepWaits::instance().checkClosed(); }

}  // namespace step_check
