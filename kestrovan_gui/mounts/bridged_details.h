#pragma once

// The Bridged network section of an instance page: whether the instance is connected
// to the host network chosen for bridging ("Status: connected"), and for a stopped
// instance that is not bridged yet, "Configure" with a box that connects it once the
// section is saved. Nothing here disconnects an instance.

#include "mounts/host_networks.h"
#include "providers.h"
#include "settings/daemon_settings.h"
#include "vm_details/vm_details_state.h"
#include "vm_providers.h"

#include <QWidget>

#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace kestrovan {

class BridgedDetails : public QWidget {
    Q_OBJECT

public:
    BridgedDetails(ProviderContainer& container, const QString& name, QWidget* parent = nullptr);

    bool editing() const { return m_editing; }
    QPushButton* configureButton() const { return m_configure; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* saveButton() const { return m_save; }
    QLabel* statusLine() const { return m_status; }
    QCheckBox* checkBox() const { return m_checkBox; }
    QLabel* subtitle() const { return m_subtitle; }

private:
    // The instance's bridged resource as a flag; nothing unless it reads true or false.
    std::optional<bool> bridged() const;
    bool stopped() const;
    void refresh();
    void setEditing(bool editing);
    void save();

    ProviderContainer& m_container;
    std::shared_ptr<VmInfoCell> m_info;
    std::shared_ptr<ActiveEditPageCell> m_activeEdit;
    std::shared_ptr<NetworksCell> m_networks;
    std::shared_ptr<DaemonSettingCell> m_chosen;
    std::shared_ptr<VmResourceCell> m_bridged;
    bool m_editing = false;
    // The bridged value the box was set from.
    std::optional<bool> m_boxFor;
    QPushButton* m_configure = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_status = nullptr;
    QWidget* m_form = nullptr;
    QCheckBox* m_checkBox = nullptr;
    QLabel* m_subtitle = nullptr;
    QPushButton* m_save = nullptr;
};

}  // namespace kestrovan
