#pragma once

// A daemon setting, or an instance's resource (a per-instance daemon setting), written
// without waiting: the cell shows the new value at once, and a refusal becomes an error
// notification "<prefix><message>" while the cell reads the daemon's value back.

#include "providers.h"
#include "settings/daemon_settings.h"

#include <QString>

#include <memory>

namespace kestrovan {

void writeDaemonSetting(ProviderContainer& container, std::shared_ptr<DaemonSettingCell> cell,
                        QString value, QString failurePrefix);
void writeDaemonSetting(ProviderContainer& container, std::shared_ptr<VmResourceCell> cell,
                        QString value, QString failurePrefix);

}  // namespace kestrovan
