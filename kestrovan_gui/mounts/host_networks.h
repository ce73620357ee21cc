#pragma once

// The host's network interface names that an instance can be bridged to, in the
// daemon's order. Asked again whenever the driver setting or the daemon's availability
// changes (another driver sees other networks); empty while unknown, and a failed
// call leaves it empty.

#include "common/task_owner.h"
#include "providers.h"
#include "settings/daemon_settings.h"

#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>

namespace kestrovan {

class NetworksCell : public Cell<QStringList> {
public:
    explicit NetworksCell(ProviderContainer& container);

private:
    void recompute();
    QCoro::Task<> read(int generation);

    ProviderContainer& m_container;
    std::shared_ptr<DaemonSettingCell> m_driver;
    int m_generation = 0;
    // Last: going first, it ends the read's wait while the rest is still here.
    async::TaskOwner m_owner;
};

// Auto-disposed: made afresh for the next watcher once nothing holds it.
std::shared_ptr<NetworksCell> networksProvider(ProviderContainer& container);

}  // namespace kestrovan
