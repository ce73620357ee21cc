/*
 * Keeps one run's list of step records and copies it to the dialog's state when that run is the
 * one shown. Writes go into the plugin's own list first, and only then is `EnvState`, looked up in
 * the registry at each use, asked whether it shows that same list. A run that has been replaced
 * can therefore finish its writes without disturbing the dialog. `setDada` starts a run with a
 * fresh list, and `uploadData` resets the list in place.
 */
#include "plugins/base_plugin.h"

#include "services/global_service.h"
#include "utils/registry.h"

#include <QStringList>

namespace {

EnvState* envState() { return Registry::instance().find<EnvState>(); }

}  // namespace

GlobalService* BasePlugin::globalService() { return Registry::instance().find<GlobalService>(); }

const QStringList& BasePlugin::stepTitles() {
    static const QStringList titles = {
        QStringLiteral("pcd_virtualBoxCheck"),   QStringLiteral("pcd_kestroVanCheck"),
        QStringLiteral("pcd_vmCheck"),           QStringLiteral("pcd_lumoraUnlink"),
        QStringLiteral("pcd_systemBootCommand"),
    };
    return titles;
}

void BasePlugin::updateStep(int index, bool passed, const QString& subtitle) {
    updateStep(index, passed, subtitle, StepWrite{});
}

void BasePlugin::updateStep(int index, bool passed, const QString& subtitle, StepWrite write) {
    upDateBasicSteps(index, write.isActive, passed, subtitle, std::move(write.des),
                     std::move(write.onRetry), std::move(write.onTap), std::move(write.txt));
}

void BasePlugin::upDateBasicSteps(int index, bool isActive, bool passed, const QString& subtitle,
                                  std::optional<QString> des, std::function<void()> onRetry,
                                  std::function<void()> onTap, std::optional<QString> txt) {
    if (index < 0 || index >= _steps->size()) return;
    Steps& step = (*_steps)[index];
    step.isActive = isActive;
    step.status = passed;
    step.subtitle = subtitle;
    step.des = std::move(des);
    step.txt = std::move(txt);
    step.onTap = std::move(onTap);
    step.onRetry = std::move(onRetry);
    // The record is already written here, so a hidden run still keeps its own results. Past this
    // line `envState()` is not null, because `isShown` has tested it.
    if (!isShown()) return;
    EnvState* state = envState();
    state->steps.set(*_steps);
    // A pass moves on and a failure stays: step 2 passed gives 3, failed gives 2. Passing the last
    // of five steps gives 5, one past the end of the list.
    state->currentStep = passed ? index + 1 : index;
}

bool BasePlugin::isShown() const {
    const EnvState* state = envState();
    return state && state->shows(_steps);
}

void BasePlugin::setDada(int mode) {
    if (mode != 1) return;
    // A new list for the new run: a check of an older run still writes into its own.
    _steps = std::make_shared<QList<Steps>>();
    for (const QString& title : stepTitles()) _steps->append(Steps(title));
    if (EnvState* state = envState()) state->showRun(_steps);
}

void BasePlugin::uploadData() {
    for (Steps& step : *_steps) {
        step.isActive = false;
        step.status = false;
    }
    if (!isShown()) return;
    EnvState* state = envState();
    state->steps.set(*_steps);
    state->currentStep = 0;
}
