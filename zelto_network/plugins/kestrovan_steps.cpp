/*
 * Describes three steps of the environment check, each as a probe, a fix and a rule for what
 * follows the first fix, and hands them to `step_check::run`, which carries them out on the given
 * list. The probes turn answers of `KestroVanPlugin` and `AgentIsolate` into a pass state, a
 * subtitle and a description. The driver and link fixes share one restart of the VM manager and
 * then probe again, so the outcome of a fix is a fresh measurement and not the fix's own word.
 */
#include "plugins/kestrovan_steps.h"

#include "common/clock.h"
#include "plugins/agent_isolate.h"
#include "plugins/kestrovan_plugin.h"

using namespace std::chrono_literals;

namespace {

const QString kSocketDown = QStringLiteral("get failed: cannot connect to the kestrovan socket");

StepProbe installedProbe(bool installed, const QString& des) {
    return {installed,
            installed ? QStringLiteral("pcd_installed") : QStringLiteral("pcd_notInstalled"), des};
}

QString runningSubtitle(bool running) {
    return running ? QStringLiteral("pcd_runningNormally") : QStringLiteral("pcd_runningFailed");
}

QCoro::Task<StepProbe> localDriveProbe() {
    auto probing = KestroVanPlugin::getKestroVanLocalDrive();
    const Result<> driver = co_await std::move(probing);
    if (driver)
        co_return StepProbe{true, runningSubtitle(true), QStringLiteral("pcd_localDriverError")};
    // The failure's own text is shown when there is one; the title key stands in only for an empty
    // message.
    const QString error = driver.error().message;
    co_return StepProbe{false, runningSubtitle(false),
                        error.isEmpty() ? QStringLiteral("pcd_localDriverError") : error};
}

QCoro::Task<StepProbe> vmRunningProbe() {
    auto probing = AgentIsolate::isVmRunning();
    const StatusResult link = co_await std::move(probing);
    co_return StepProbe{link.state, runningSubtitle(link.state), link.message};
}

// The daemon ended and the service restarted: what the driver and link fixes begin with.
QCoro::Task<> restartVmManager() {
    // The order matters: `killProcesses` stops the service and ends a daemon that hangs, so the
    // service check that follows normally finds nothing running and goes straight to the start.
    // The pauses give the processes time to go down and come up before the next command.
    auto killing = KestroVanPlugin::killProcesses();
    co_await std::move(killing);
    co_await sleepFor(2s);
    auto restarting = KestroVanPlugin::checKestrovanService();
    co_await std::move(restarting);
    co_await sleepFor(2s);
}

// After the first fix run the waiting run goes on with the new probe's outcome.
QCoro::Task<std::optional<StepsWarp>> probeDecides(StepProbe fixed, StepsWarp failed) {
    // `failed` is the run's outcome before the fix, taken by value. With `stepCurrent` 2, a
    // passing probe returns 3 and true; a failing one returns it unchanged.
    if (fixed.passed) {
        failed.stepCurrent += 1;
        failed.status = true;
    }
    co_return failed;
}

}  // namespace

KestroVanSteps& KestroVanSteps::instance() {
    // The object is never deleted, so the reference stays valid even while other statics are
    // destroyed at exit.
    static KestroVanSteps* steps = new KestroVanSteps();
    return *steps;
}

QCoro::Task<StepsWarp> KestroVanSteps::checkKestroVanInstalled(int index, SharedSteps steps) {
    StepCheckSpec spec;
    spec.index = index;
    spec.probe = []() -> QCoro::Task<StepProbe> {
        auto probing = KestroVanPlugin::isKestroVanInstalled();
        const bool installed = co_await std::move(probing);
        co_return installedProbe(installed, QStringLiteral("pcd_kestroVanNotFind"));
    };
    spec.fix = [](StepProbe) -> QCoro::Task<StepProbe> {
        auto installing = KestroVanPlugin::installKestroVan();
        co_await std::move(installing);
        co_await sleepFor(2s);
        auto probing = KestroVanPlugin::isKestroVanInstalled();
        const bool installed = co_await std::move(probing);
        // Installed by the fix: what it still needs is the restart, not another install.
        co_return installedProbe(installed, installed
                                                ? QStringLiteral("pcd_kestroVanRestartPending")
                                                : QStringLiteral("pcd_kestroVanNotFind2"));
    };
    // A fresh installation needs a restart before the run can go on.
    spec.afterFirstFix = [](StepProbe fixed,
                            StepsWarp failed) -> QCoro::Task<std::optional<StepsWarp>> {
        // A failed installation hands back the failed outcome. A successful one gives no outcome
        // at all, so it is never reported as a step the run may move past.
        if (!fixed.passed) co_return failed;
        co_return std::nullopt;
    };
    spec.fixLabel = QStringLiteral("pcd_installNow");
    spec.repeatFixLabel = QStringLiteral("pcd_reinstall");
    spec.keepFirstState = true;
    return step_check::run(*this, std::move(spec), std::move(steps));
}

QCoro::Task<StepsWarp> KestroVanSteps::checkLocalDrive(int index, SharedSteps steps) {
    StepCheckSpec spec;
    spec.index = index;
    spec.probe = localDriveProbe;
    spec.fix = [](StepProbe shown) -> QCoro::Task<StepProbe> {
        auto restarting = restartVmManager();
        co_await std::move(restarting);
        auto setting = KestroVanPlugin::setKestroVanDriver();
        // The returned bool is dropped on purpose of the flow: the probe below reads the driver
        // again and decides.
        co_await std::move(setting);
        auto probing = localDriveProbe();
        StepProbe fixed = co_await std::move(probing);
        co_await sleepFor(2s);
        // A failed `get` passes its error stream on as the message, which is how the socket text
        // can arrive here; it is replaced by a title key. Otherwise the description shown before
        // the fix stays.
        fixed.des = fixed.des && fixed.des->contains(kSocketDown)
                        ? std::optional<QString>(QStringLiteral("pcd_localDriverError2"))
                        : shown.des;
        co_return fixed;
    };
    spec.afterFirstFix = probeDecides;
    spec.fixLabel = QStringLiteral("pcd_correctNow");
    spec.repeatFixLabel = QStringLiteral("pcd_correctNow");
    return step_check::run(*this, std::move(spec), std::move(steps));
}

QCoro::Task<StepsWarp> KestroVanSteps::checkVmRunning(int index, SharedSteps steps) {
    StepCheckSpec spec;
    spec.index = index;
    spec.probe = vmRunningProbe;
    spec.fix = [](StepProbe shown) -> QCoro::Task<StepProbe> {
        auto restarting = restartVmManager();
        co_await std::move(restarting);
        auto probing = vmRunningProbe();
        StepProbe fixed = co_await std::move(probing);
        co_await sleepFor(2s);
        // Only the pass state and subtitle come from the new probe; the description remains the
        // one the user saw before the fix.
        fixed.des = shown.des;
        co_return fixed;
    };
    spec.afterFirstFix = probeDecides;
    spec.fixLabel = QStringLiteral("pcd_correctNow");
    spec.repeatFixLabel = QStringLiteral("pcd_correctNow");
    return step_check::run(*this, std::move(spec), std::move(steps));
}
