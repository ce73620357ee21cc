#pragma once

// A daemon setting written from the settings page without waiting: the cell shows the
// new value at once, and a refusal becomes an error notification "<prefix><message>"
// while the cell reads the daemon's value back.

#include "providers.h"
#include "settings/daemon_settings.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

namespace kestrovan {

// The task ends with the write; the write runs on when nobody waits for it.
QCoro::Task<> writeDaemonSetting(ProviderContainer& container,
                                 std::shared_ptr<DaemonSettingCell> cell, QString value,
                                 QString failurePrefix);

}  // namespace kestrovan
