#pragma once

// The Virtualization section: the driver (picking the current one sends nothing) and,
// while the host's networks are known, the network used for bridging (a stored name
// the host does not list shows as no selection).

#include "common/exclusive_action.h"
#include "mounts/host_networks.h"
#include "providers.h"
#include "settings/daemon_settings.h"

#include <QWidget>

#include <memory>

namespace kestrovan {

class SettingDropdown;

class VirtualizationSettings : public QWidget {
    Q_OBJECT

public:
    explicit VirtualizationSettings(ProviderContainer& container, QWidget* parent = nullptr);

    SettingDropdown* driver() const { return m_driver; }
    SettingDropdown* bridgedNetwork() const { return m_bridgedNetwork; }

private:
    void refresh();

    ProviderContainer& m_container;
    std::shared_ptr<DaemonSettingCell> m_driverCell;
    std::shared_ptr<DaemonSettingCell> m_bridgedCell;
    std::shared_ptr<NetworksCell> m_networks;
    SettingDropdown* m_driver = nullptr;
    SettingDropdown* m_bridgedNetwork = nullptr;
    async::ExclusiveAction m_driverSave{QStringLiteral("driver save")};
    async::ExclusiveAction m_bridgedSave{QStringLiteral("bridged network save")};
};

}  // namespace kestrovan
