#pragma once

#include "plugins/base_plugin.h"
#include "plugins/step_check.h"

#include <qcoro/qcorotask.h>

// The three VM-manager steps of the environment check, on the step contract, over the
// commands of `KestroVanPlugin`: the manager installed, its local driver, the node VM link.
class KestroVanSteps : public BasePlugin {
public:
    static KestroVanSteps& instance();

    QCoro::Task<StepsWarp> checkKestroVanInstalled(int index, SharedSteps steps);
    QCoro::Task<StepsWarp> checkLocalDrive(int index, SharedSteps steps);
    QCoro::Task<StepsWarp> checkVmRunning(int index, SharedSteps steps);

private:
    KestroVanSteps() = default;
};
