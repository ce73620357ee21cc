#pragma once

#include "models/step_records.h"
#include "services/env_state.h"

#include <QString>

#include <functional>
#include <optional>

class GlobalService;

// The step list of the environment check and the writes that show it in the dialog.
// `VirtualBoxPlugin`, `KestroVanSteps` and `AgentPlugin` build on it; the dialog's
// controller owns a plain one whose list is the one shown.
class BasePlugin {
public:
    BasePlugin() = default;

    // What a step write may carry besides its pass state and subtitle.
    struct StepWrite {
        std::optional<QString> des;
        bool isActive = true;
        std::function<void()> onRetry;
        std::function<void()> onTap;
        std::optional<QString> txt;
    };
    // Writes the step at `index`; nothing happens when the list has no such step. The
    // dialog is told only while this list is the shown run's (`EnvState::shows`).
    void updateStep(int index, bool passed, const QString& subtitle, StepWrite write);
    void updateStep(int index, bool passed, const QString& subtitle);
    void upDateBasicSteps(int index, bool isActive, bool passed, const QString& subtitle,
                          std::optional<QString> des, std::function<void()> onRetry,
                          std::function<void()> onTap, std::optional<QString> txt);
    // Mode 1: the five steps of the VirtualBox path, each waiting with its title, in a new
    // list that becomes the shown run's.
    void setDada(int mode);
    // Every step waiting again (texts and actions stay), the current step 0.
    void uploadData();

    const SharedSteps& steps() const { return _steps; }
    void setSteps(SharedSteps steps) { _steps = std::move(steps); }
    // Whether this plugin's list is the one the dialog shows.
    bool isShown() const;
    // The run state, found in the registry at each use: the plugins outlive any one of it.
    static GlobalService* globalService();

    // Title keys of the five steps, in order.
    static const QStringList& stepTitles();

private:
    SharedSteps _steps = std::make_shared<QList<Steps>>();
};
