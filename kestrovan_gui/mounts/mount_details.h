#pragma once

// The Mounts section of an instance page: the instance's mounts as the poll reports
// them, "Configure" (delete buttons on the rows) and "Add mount" (the mount editor with
// "Save"). A mount and an unmount are one daemon call each, followed by an operation
// notification; an unmount is asked first. The list changes only with the next poll.

#include "generated/protocol.h"
#include "providers.h"
#include "vm_details/vm_details_state.h"
#include "vm_providers.h"

#include <QWidget>

#include <memory>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace kestrovan {

class EditableMountPoint;
class MountPointsView;

enum class MountDetailsPhase { Idle, Configure, Adding };

class MountDetails : public QWidget {
    Q_OBJECT

public:
    MountDetails(ProviderContainer& container, const QString& name, QWidget* parent = nullptr);

    MountDetailsPhase phase() const { return m_phase; }
    // The header's button ("Add mount", "Configure" or "Cancel").
    QPushButton* headerButton() const { return m_headerButton; }
    // "Add mount" under the list while configuring, else nothing.
    QPushButton* addButton() const { return m_addButton; }
    QPushButton* saveButton() const { return m_saveButton; }
    MountPointsView* list() const { return m_list; }
    EditableMountPoint* editor() const { return m_editor; }

    void doMount(MountRequest request);
    void doUnmount(const MountInfo_MountPaths& mount);

private:
    std::vector<MountInfo_MountPaths> mounts() const;
    void mountsChanged();
    void setPhase(MountDetailsPhase phase);
    void rebuildList();
    // The rows and the editor after a mount or unmount began or its outcome was polled.
    void showPending();
    QStringList takenTargets() const;
    void rebuildTail();
    void headerClicked();

    ProviderContainer& m_container;
    QString m_name;
    std::shared_ptr<VmInfoCell> m_info;
    std::shared_ptr<ActiveEditPageCell> m_activeEdit;
    MountDetailsPhase m_phase = MountDetailsPhase::Idle;
    std::vector<MountInfo_MountPaths> m_shownMounts;
    QVBoxLayout* m_column = nullptr;
    QPushButton* m_headerButton = nullptr;
    QVBoxLayout* m_listHolder = nullptr;
    QWidget* m_tail = nullptr;
    MountPointsView* m_list = nullptr;
    QPushButton* m_addButton = nullptr;
    EditableMountPoint* m_editor = nullptr;
    QPushButton* m_saveButton = nullptr;
};

}  // namespace kestrovan
