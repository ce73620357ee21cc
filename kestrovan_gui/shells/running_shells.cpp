/*
 * Fetches an instance's counter from the container by name; the factory starts a new one at 0.
 */
#include "shells/running_shells.h"

namespace kestrovan {

std::shared_ptr<RunningShellsCell> runningShellsProvider(ProviderContainer& container,
                                                         const QString& vmName) {
    return container.family<RunningShellsCell>(QStringLiteral("runningShellsProvider"), vmName, [] {
        return std::make_unique<RunningShellsCell>(0);
    });
}

}  // namespace kestrovan
