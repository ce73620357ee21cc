#pragma once

#include "models/step_records.h"
#include "services/env_state.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class BasePlugin;

// What one probe of a step found, in the texts the step shows.
struct StepProbe {
    bool passed = false;
    QString subtitle;
    std::optional<QString> des;
};

// One check of the environment check, as a plugin describes it.
struct StepCheckSpec {
    int index = 0;
    std::function<QCoro::Task<StepProbe>()> probe;
    // Repairs and probes again; given what the step shows now.
    std::function<QCoro::Task<StepProbe>(StepProbe shown)> fix;
    // Given the first fix run's probe: what completes the waiting run, or nothing when the
    // computer must restart first. The run then stays waiting behind the restart dialog; a
    // restart declined there leaves the step failed with the restart and a retest on it.
    std::function<QCoro::Task<std::optional<StepsWarp>>(StepProbe fixed, StepsWarp failed)>
        afterFirstFix;
    QString fixLabel;
    QString repeatFixLabel;
    // The step keeps its first probe's pass state after fix runs; only its texts follow.
    bool keepFirstState = false;
    // A retest keeps the fix and retest buttons on the waiting step and waits this long.
    bool retestKeepsActions = false;
    std::chrono::milliseconds retestDelay{0};
};

// The result that a failed step's run waits for, completed at most once.
class PendingStep : public QObject {
    Q_OBJECT
public:
    bool isOpen() const { return !_result.has_value(); }
    void complete(StepsWarp result);
    QCoro::Task<StepsWarp> result();

signals:
    void completed();

private:
    std::optional<StepsWarp> _result;
};

// Tells the steps that wait on the user's fix or retest that the check showing their buttons
// has closed.
class StepWaits : public QObject {
    Q_OBJECT
public:
    static StepWaits& instance();

signals:
    void checkClosed();
};

// Runs checks on the step contract: probe, wait 1 s, write the step with its fix and retest,
// pass at once or set the PCDN status "check failed" and wait for the first fix run. A fix
// is offered on the failure and after its first and second runs; the third gives way to the
// restart (behind its confirmation). A retest runs the check again and its outcome
// completes the result that the run it replaces still owes.
namespace step_check {

QCoro::Task<StepsWarp> run(BasePlugin& plugin, StepCheckSpec spec, SharedSteps steps);

// The restart offer that follows a fix which needs one; nobody waits for it.
void offerRestart();

// Ends, as failed, every step still waiting on the user's fix or retest: the check that
// showed their buttons has closed and nothing can tap them any more, so their runs end.
void endWaitingSteps();

}  // namespace step_check
