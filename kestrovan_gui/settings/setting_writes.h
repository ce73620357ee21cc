#pragma once

// A daemon setting, or an instance's resource (a per-instance daemon setting): the cell shows
// the new value at once, and a refusal becomes an error notification "<prefix><message>" while
// the cell reads the daemon's value back. A daemon setting's task ends with its write, for a
// control that stays busy meanwhile; the write runs on when nobody waits for it.

#include "providers.h"
#include "settings/daemon_settings.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

namespace kestrovan {

QCoro::Task<> writeDaemonSetting(ProviderContainer& container,
                                 std::shared_ptr<DaemonSettingCell> cell, QString value,
                                 QString failurePrefix);
void writeDaemonSetting(ProviderContainer& container, std::shared_ptr<VmResourceCell> cell,
                        QString value, QString failurePrefix);

}  // namespace kestrovan
