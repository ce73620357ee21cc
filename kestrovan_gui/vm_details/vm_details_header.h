#pragma once

// The instance page's header row: the name, the Shells/Details switch, the CPU,
// memory and disk use, and the Actions menu; redrawn with every poll.

#include "providers.h"
#include "vm_details/vm_details_state.h"
#include "vm_providers.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace kestrovan {

class CpuSparkline;
class MemoryUsage;
class VmActionButtons;

class VmDetailsHeader : public QWidget {
    Q_OBJECT

public:
    VmDetailsHeader(ProviderContainer& container, const QString& name, QWidget* parent = nullptr);

    QPushButton* locationButton(VmDetailsLocation location) const;
    MemoryUsage* memoryUsage() const { return m_memory; }
    MemoryUsage* diskUsage() const { return m_disk; }
    CpuSparkline* sparkline() const { return m_cpu; }
    VmActionButtons* actions() const { return m_actions; }

private:
    void refresh();
    void refreshLocation();

    std::shared_ptr<VmInfoCell> m_info;
    std::shared_ptr<LocationCell> m_location;
    QLabel* m_name = nullptr;
    QPushButton* m_shells = nullptr;
    QPushButton* m_details = nullptr;
    CpuSparkline* m_cpu = nullptr;
    MemoryUsage* m_memory = nullptr;
    MemoryUsage* m_disk = nullptr;
    VmActionButtons* m_actions = nullptr;
};

}  // namespace kestrovan
