#pragma once

// The Resources section of an instance page: the CPU count, memory and disk size, and
// while the instance is stopped "Configure", which turns them into the size controls
// with "Save changes" and "Cancel". A save writes only the values that changed, each
// without waiting, and a refused write shows as an error notification ("Failed to set
// memory size: ..."). The page's active edit section is `Resources` while editing.

#include "providers.h"
#include "settings/daemon_settings.h"
#include "vm_details/vm_details_state.h"
#include "vm_providers.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kestrovan {

class CpusSlider;
class DiskSlider;
class RamSlider;

class ResourcesDetails : public QWidget {
    Q_OBJECT

public:
    ResourcesDetails(ProviderContainer& container, const QString& name, QWidget* parent = nullptr);

    bool editing() const { return m_editing; }
    QPushButton* configureButton() const { return m_configure; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* saveButton() const { return m_save; }
    // The three texts outside edit mode ("CPUs 2", "Memory 2.0GiB", "Disk …").
    QStringList texts() const;
    CpusSlider* cpusControl() const { return m_cpusControl; }
    RamSlider* ramControl() const { return m_ramControl; }
    DiskSlider* diskControl() const { return m_diskControl; }

private:
    struct Values {
        std::optional<int> cpus;
        std::optional<qint64> memory;
        std::optional<qint64> disk;
        bool operator==(const Values&) const = default;
    };
    Values values() const;
    bool stopped() const;
    void statusChanged();
    void setEditing(bool editing);
    void rebuild();
    CpusSlider* makeCpusControl(std::optional<int> initial);
    std::function<void(qint64)> sizeWrite(std::shared_ptr<VmResourceCell> cell,
                                          std::optional<qint64> initial, QString failurePrefix);
    RamSlider* makeRamControl(std::optional<qint64> initial);
    DiskSlider* makeDiskControl(std::optional<qint64> initial);
    template <typename Control>
    void replaceControl(Control*& shown, Control* fresh);
    void saveChanges();
    QString sizeText(qint64 bytes) const;

    ProviderContainer& m_container;
    std::shared_ptr<VmInfoCell> m_info;
    std::shared_ptr<ActiveEditPageCell> m_activeEdit;
    std::shared_ptr<VmResourceCell> m_cpus;
    std::shared_ptr<VmResourceCell> m_memory;
    std::shared_ptr<VmResourceCell> m_disk;
    struct PendingWrite {
        std::shared_ptr<VmResourceCell> cell;
        QString value;
        QString failurePrefix;
    };
    std::vector<PendingWrite> m_pending;
    bool m_editing = false;
    bool m_wasStopped = false;
    std::optional<Values> m_shown;
    QPushButton* m_configure = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_column = nullptr;
    QHBoxLayout* m_row = nullptr;
    QList<QLabel*> m_texts;
    CpusSlider* m_cpusControl = nullptr;
    RamSlider* m_ramControl = nullptr;
    DiskSlider* m_diskControl = nullptr;
};

}  // namespace kestrovan
