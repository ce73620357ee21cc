/*
 * Shows two daemon settings as drop-downs and writes a pick back through an exclusive action. The
 * driver's choices are fixed at construction, while the networks come from a cell and may change
 * later. A change of the network list or of either setting runs refresh, which sets both
 * selections from the cells again. The two lists treat a repeated pick differently: the driver
 * ignores it, the network sends it.
 */
#include "settings_page/virtualization_settings.h"

#include "kv_platform.h"
#include "settings/setting_writes.h"
#include "settings_page/setting_dropdown.h"
#include "settings_page/settings_section.h"

#include <QVBoxLayout>

namespace kestrovan {

namespace {

// Keeps a cell without text apart from one holding an empty string: the first gives nullopt, the
// second an empty value.
std::optional<QString> textOf(const DaemonSettingCell& cell) {
    if (!cell.get().hasText()) return std::nullopt;
    return cell.get().text;
}

}  // namespace

VirtualizationSettings::VirtualizationSettings(ProviderContainer& container, QWidget* parent)
    : QWidget(parent),
      m_container(container),
      m_driverCell(daemonSettingProvider(container, kDriverSetting)),
      m_bridgedCell(daemonSettingProvider(container, kBridgedNetworkSetting)),
      m_networks(networksProvider(container)) {
    setObjectName(QStringLiteral("virtualization-settings"));
    QVBoxLayout* column = sectionColumn(QStringLiteral("Virtualization"), this);

    m_driver = new SettingDropdown(
        QStringLiteral("Driver"),
        [this](const QString& driver) {
            // An empty optional equals no string, so while the driver has no text every pick is
            // written.
            if (textOf(*m_driverCell) == driver) return;
            // One write at a time: the list is closed until the daemon answered.
            m_driverSave.trigger([this, driver] {
                // The pick is captured by value because the write goes on after this callback has
                // returned.
                return writeDaemonSetting(m_container, m_driverCell, driver,
                                          QStringLiteral("Failed to set driver: "));
            });
        },
        this);
    m_driver->setObjectName(QStringLiteral("driver"));
    // Filled before the first refresh, since a value can be selected only once its entry is in the
    // list.
    m_driver->setEntries(kvPlatform().drivers());
    m_driverSave.showOn(m_driver);
    column->addWidget(m_driver);

    m_bridgedNetwork = new SettingDropdown(
        QStringLiteral("Bridged network"),
        [this](const QString& network) {
            // Also the one already set: the daemon checks it again. One check at a time:
            // the list is closed until the daemon answered.
            m_bridgedSave.trigger([this, network] {
                return writeDaemonSetting(m_container, m_bridgedCell, network,
                                          QStringLiteral("Failed to set bridged network: "));
            });
        },
        this);
    m_bridgedNetwork->setObjectName(QStringLiteral("bridged-network"));
    m_bridgedSave.showOn(m_bridgedNetwork);
    column->addWidget(m_bridgedNetwork);

    // Cells of different types share the CellBase signal, so one loop connects them all; the
    // network list is included because it decides the entries and the row's visibility.
    for (CellBase* cell : std::initializer_list<CellBase*>{m_driverCell.get(), m_bridgedCell.get(),
                                                           m_networks.get()})
        connect(cell, &CellBase::changed, this, &VirtualizationSettings::refresh);
    // Needs both drop-downs to exist, and fills the network list for the first time.
    refresh();
}

// The network entries go in before the value, as the lookup searches the entries present. Filling
// them keeps the previous selection where it can, and the last line then replaces it with the
// cell's value.
void VirtualizationSettings::refresh() {
    m_driver->setValue(textOf(*m_driverCell));
    const QStringList& networks = m_networks->get();
    // With no networks to choose from the whole row disappears, label included.
    m_bridgedNetwork->setVisible(!networks.isEmpty());
    SettingDropdown::Entries entries;
    // A network's name serves as both stored value and shown text.
    for (const QString& network : networks) entries.emplace_back(network, network);
    m_bridgedNetwork->setEntries(entries);
    const std::optional<QString> chosen = textOf(*m_bridgedCell);
    // With "eth0" and "wlan0" listed and "eth1" stored, nothing is selected; the stored setting
    // itself stays as it is.
    m_bridgedNetwork->setValue(chosen && networks.contains(*chosen) ? chosen : std::nullopt);
}

}  // namespace kestrovan
