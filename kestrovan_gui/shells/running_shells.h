#pragma once

// The number of live session workers of each instance; the sidebar shows the
// instance's shell mark while it is above 0.

#include "providers.h"

#include <QString>

#include <memory>

namespace kestrovan {

using RunningShellsCell = Cell<int>;

std::shared_ptr<RunningShellsCell> runningShellsProvider(ProviderContainer& container,
                                                         const QString& vmName);

}  // namespace kestrovan
