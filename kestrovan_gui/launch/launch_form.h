#pragma once

// The launch form: a white panel over the catalogue page where the user sets the new
// instance's name, CPUs, memory, disk, bridged network and mounts for the image of the
// card whose settings button opened it. "Launch" validates everything (the name as
// it is typed, the mount editor when it is open), saves it into one request, and
// starts the launch flow. Everything the form holds lives only while it is open.

#include "generated/protocol.h"
#include "launch/random_name.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <vector>

class ClockTimer;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kestrovan {

class ConfirmationDialog;
class CpusSlider;
class DiskSlider;
class EditableMountPoint;
class MountPointsView;
class ProviderContainer;
class RamSlider;
class SidebarState;
class SpecInput;
class SwitchButton;

class LaunchForm : public QWidget {
    Q_OBJECT

public:
    static constexpr int kNameWidth = 360;
    static constexpr int kResourceGap = 86;
    static constexpr int kDiscardWidth = 350;
    // "Add mount" scrolls the editor into view after a short pause.
    static constexpr std::chrono::milliseconds kScrollDelay{100};
    static constexpr std::chrono::milliseconds kScrollDuration{200};

    LaunchForm(ProviderContainer& container, SidebarState& sidebar, FindReply_ImageInfo image,
               QWidget* parent = nullptr);
    ~LaunchForm() override;

    // Validates and saves the form, then starts the launch and asks to close; an
    // invalid field (its message shown) or an invalid mount editor stops it.
    void launch();

    SpecInput* nameInput() const { return m_name; }
    CpusSlider* cpus() const { return m_cpus; }
    RamSlider* memory() const { return m_ram; }
    DiskSlider* disk() const { return m_disk; }
    SwitchButton* bridgedSwitch() const { return m_bridged; }
    QPushButton* launchButton() const { return m_launch; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* closeButton() const { return m_close; }
    QPushButton* addMountButton() const { return m_addMount; }
    // While open: the editor and its buttons.
    EditableMountPoint* mountEditor() const { return m_editor; }
    QPushButton* saveMountButton() const { return m_saveMount; }
    QPushButton* cancelMountButton() const { return m_cancelMount; }
    const std::vector<MountRequest>& pendingMounts() const { return m_mounts; }
    MountPointsView* mountsView() const { return m_mountsView; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The question Escape asks before a changed form is thrown away, while it shows.
    ConfirmationDialog* discardDialog() const;
    QString imageNameText() const;

Q_SIGNALS:
    void closeRequested();

protected:
    // Escape closes the open mount editor; else the panel, like its close icon, when
    // nothing in it was changed, or after asking.
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildBody();
    void rebuildMounts();
    void openMountEditor();
    void closeMountEditor();
    void saveMountEditor();
    void removeMount(const QString& source, const QString& target);
    void scrollToEnd();
    QString placeholderName() const;
    // Something differs from the form's start: a name, a size, the switch, a mount.
    bool changed() const;
    ConfirmationDialog* discardQuestion();

    ProviderContainer& m_container;
    SidebarState& m_sidebar;
    FindReply_ImageInfo m_image;
    std::shared_ptr<RandomNameCell> m_randomName;
    LaunchRequest m_request;
    std::vector<MountRequest> m_mounts;

    QScrollArea* m_scroll = nullptr;
    SpecInput* m_name = nullptr;
    CpusSlider* m_cpus = nullptr;
    RamSlider* m_ram = nullptr;
    DiskSlider* m_disk = nullptr;
    SwitchButton* m_bridged = nullptr;
    QVBoxLayout* m_mountsColumn = nullptr;
    QWidget* m_mountsArea = nullptr;
    MountPointsView* m_mountsView = nullptr;
    QPushButton* m_addMount = nullptr;
    bool m_editorOpen = false;
    EditableMountPoint* m_editor = nullptr;
    QPushButton* m_saveMount = nullptr;
    QPushButton* m_cancelMount = nullptr;
    QPushButton* m_launch = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_close = nullptr;
    std::unique_ptr<ClockTimer> m_scrollTimer;
    QPointer<ConfirmationDialog> m_discardQuestion;
};

}  // namespace kestrovan
