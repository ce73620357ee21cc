/*
 * Runs the section as a small state machine: the phase and the last polled mounts decide what is
 * drawn, and the list and the tail below it are replaced whole. Mounts come in through m_info and
 * are compared with m_shownMounts, so a poll that leaves them as they were touches no widget.
 * Changes go out through doMount() and doUnmount(), which register a key with the shared pending
 * mounts and start the daemon call as a notification's operation. Pending changes come back
 * through showPending(), which locks delete buttons and tells the editor the taken targets.
 */
#include "mounts/mount_details.h"

#include "controls/confirmation_dialog.h"
#include "grpc_client.h"
#include "kv_platform.h"
#include "mounts/editable_mount_point.h"
#include "mounts/mount_points_view.h"
#include "notifications/notifications_state.h"
#include "pending_changes.h"
#include "vm_details/section_controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestrovan {

namespace {

constexpr int kConfirmationWidth = 350;

// A replaced part may be the sender of the click being handled: it goes later.
void retire(QWidget* part) {
    // The first build has nothing to replace yet.
    if (!part) return;
    // Deletion waits for the event loop, so the old part is hidden and taken from its parent now;
    // otherwise it would stand beside its replacement until then.
    part->hide();
    part->setParent(nullptr);
    part->deleteLater();
}

bool sameMounts(const std::vector<MountInfo_MountPaths>& a,
                const std::vector<MountInfo_MountPaths>& b) {
    // Serialising compares all fields of a mount at once. Count and order matter too: the same two
    // mounts in swapped order count as a change, which keeps m_shownMounts in step with the rows
    // by index.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const MountInfo_MountPaths& x, const MountInfo_MountPaths& y) {
                          return x.SerializeAsString() == y.SerializeAsString();
                      });
}

// The question's body: the mount in the monospace font between the two sentences.
QLabel* unmountQuestion(const MountInfo_MountPaths& mount, const QString& name) {
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("unmount-question"));
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    // The label reads rich text, so paths and name are escaped before they go in. The
    // three-argument arg() fills all places in one pass: a path that contains "%3" is kept as it
    // is.
    label->setText(
        QStringLiteral("Are you sure you want to remove the mount<br>"
                       "<span style=\"font-family: 'LumoraMono', monospace;\">%1 \u2B62 %2</span>"
                       " from %3?")
            .arg(QString::fromStdString(mount.source_path()).toHtmlEscaped(),
                 QString::fromStdString(mount.target_path()).toHtmlEscaped(),
                 name.toHtmlEscaped()));
    QFont font = label->font();
    font.setPixelSize(16);
    label->setFont(font);
    return label;
}

}  // namespace

MountDetails::MountDetails(ProviderContainer& container, const QString& name, QWidget* parent)
    : QWidget(parent),
      m_container(container),
      m_name(name),
      m_info(vmInfoProvider(container, name)),
      m_activeEdit(activeEditPageProvider(container, name)) {
    setObjectName(QStringLiteral("mount-details"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(16);
    auto* header = new QHBoxLayout;
    auto* title = sectionTitle(QStringLiteral("Mounts"), this);
    header->addWidget(title, 1);
    m_headerButton = sectionButton(QString(), "mounts-header-button", this);
    connect(m_headerButton, &QPushButton::clicked, this, &MountDetails::headerClicked);
    header->addWidget(m_headerButton);
    m_column->addLayout(header);
    m_listHolder = new QVBoxLayout;
    m_listHolder->setContentsMargins(0, 0, 0, 0);
    m_column->addLayout(m_listHolder);

    // Both rebuilds read m_shownMounts, so it is filled first. showPending() uses m_list
    // unchecked, so the list has to exist before the constructor returns and a signal can arrive.
    m_shownMounts = mounts();
    connect(m_info.get(), &CellBase::changed, this, &MountDetails::mountsChanged);
    connect(&pendingMountsProvider(m_container), &CellBase::changed, this,
            &MountDetails::showPending);
    rebuildList();
    rebuildTail();
}

std::vector<MountInfo_MountPaths> MountDetails::mounts() const {
    const auto& paths = m_info->get().mount_info().mount_paths();
    return {paths.begin(), paths.end()};
}

void MountDetails::mountsChanged() {
    std::vector<MountInfo_MountPaths> now = mounts();
    // Polls also report changes to the rest of the instance; rebuilding for those would replace
    // buttons under the user's pointer.
    if (sameMounts(now, m_shownMounts)) return;
    m_shownMounts = std::move(now);
    rebuildList();
    // While adding, the tail is kept so that typed text survives the poll. The open editor still
    // learns the new targets, since rebuildList() ends in showPending().
    if (m_phase == MountDetailsPhase::Idle) rebuildTail();  // "Add mount" or "Configure"
}

// Leaves m_activeEdit alone: each caller sets it next to the phase, Mounts for Configure and
// Adding, None for Idle. The phase is stored first because both rebuilds read it.
void MountDetails::setPhase(MountDetailsPhase phase) {
    m_phase = phase;
    rebuildList();
    rebuildTail();
}

void MountDetails::headerClicked() {
    if (m_phase != MountDetailsPhase::Idle) {
        setPhase(MountDetailsPhase::Idle);
        m_activeEdit->set(ActiveEditPage::None);
        return;
    }
    // Without mounts there is nothing to delete, so Configure is skipped: no mounts leads straight
    // to the editor, one or more to the delete buttons.
    setPhase(m_shownMounts.empty() ? MountDetailsPhase::Adding : MountDetailsPhase::Configure);
    m_activeEdit->set(ActiveEditPage::Mounts);
}

void MountDetails::rebuildList() {
    retire(m_list);
    MountPointsView::Fields fields;
    fields.mounts = m_shownMounts;
    fields.editable = m_phase != MountDetailsPhase::Idle;
    fields.onRemove = [this](const MountInfo_MountPaths& mount) { doUnmount(mount); };
    m_list = new MountPointsView(std::move(fields), this);
    m_listHolder->addWidget(m_list);
    // New delete buttons start out enabled, so the pending state has to be applied again after
    // each rebuild.
    showPending();
}

void MountDetails::showPending() {
    // A mount whose unmount runs is not offered again until the poll shows it gone.
    const PendingChanges& pending = pendingMountsProvider(m_container);
    const std::vector<MountPointsView::Row>& rows = m_list->rows();
    // Row i belongs to m_shownMounts[i], as the view makes its rows in that order. Rows of a list
    // that is not editable have no button and are passed over.
    for (std::size_t i = 0; i < rows.size() && i < m_shownMounts.size(); ++i)
        if (rows[i].remove)
            rows[i].remove->setEnabled(!pending.holds(
                mountKey(m_name, QString::fromStdString(m_shownMounts[i].target_path()))));
    if (m_editor) m_editor->setExistingTargets(takenTargets());
}

QStringList MountDetails::takenTargets() const {
    // Those shown and those being mounted or unmounted, which the list shows only later.
    QStringList targets;
    for (const auto& mount : m_shownMounts)
        targets.append(QString::fromStdString(mount.target_path()));
    // The key of an empty target serves as the prefix of this instance's keys, and what follows it
    // is the target. This relies on mountKey() putting the target last. A pending unmount of a
    // target still in the list adds no second entry.
    const QString prefix = mountKey(m_name, QString());
    for (const QString& key : pendingMountsProvider(m_container).get())
        if (key.startsWith(prefix) && !targets.contains(key.mid(prefix.size())))
            targets.append(key.mid(prefix.size()));
    return targets;
}

void MountDetails::rebuildTail() {
    switch (m_phase) {
        case MountDetailsPhase::Idle:
            m_headerButton->setText(m_shownMounts.empty() ? QStringLiteral("Add mount")
                                                          : QStringLiteral("Configure"));
            break;
        case MountDetailsPhase::Configure:
        case MountDetailsPhase::Adding:
            m_headerButton->setText(QStringLiteral("Cancel"));
            break;
    }
    // The button, the editor and "Save" are children of the tail and go with it, so their pointers
    // are cleared before the phase decides which are made again.
    retire(m_tail);
    m_addButton = nullptr;
    m_editor = nullptr;
    m_saveButton = nullptr;
    m_tail = new QWidget(this);
    auto* tail = new QVBoxLayout(m_tail);
    tail->setContentsMargins(0, 4, 0, 0);
    tail->setSpacing(16);
    if (m_phase == MountDetailsPhase::Configure) {
        m_addButton = sectionButton(QStringLiteral("Add mount"), "mounts-add", m_tail);
        connect(m_addButton, &QPushButton::clicked, this, [this] {
            setPhase(MountDetailsPhase::Adding);
            m_activeEdit->set(ActiveEditPage::Mounts);
        });
        tail->addWidget(m_addButton, 0, Qt::AlignLeft);
    } else if (m_phase == MountDetailsPhase::Adding) {
        // The home directory is offered as the source unless a shown mount already has exactly
        // that source path; then, or when the platform gives no home directory, the editor starts
        // without one.
        const std::optional<QString> home = kvPlatform().homeDirectory();
        EditableMountPoint::Fields fields;
        fields.initialSource = home;
        for (const auto& mount : m_shownMounts)
            if (home && QString::fromStdString(mount.source_path()) == *home)
                fields.initialSource.reset();
        fields.existingTargets = takenTargets();
        // This runs inside the editor's own save(): doMount() goes back to Idle and so retires the
        // tail that holds the editor. Deleting it there directly would destroy an object whose
        // method is still running, which retire() avoids.
        fields.onSaved = [this](const MountRequest& request) { doMount(request); };
        m_editor = new EditableMountPoint(m_container, std::move(fields), m_tail);
        tail->addWidget(m_editor);
        m_saveButton = new QPushButton(QStringLiteral("Save"), m_tail);
        m_saveButton->setObjectName(QStringLiteral("mounts-save"));
        m_saveButton->setProperty("role", QStringLiteral("primary"));
        m_saveButton->setCursor(Qt::PointingHandCursor);
        // save() is reached only after validate() has accepted both fields.
        connect(m_saveButton, &QPushButton::clicked, this, [this] {
            if (m_editor && m_editor->validate()) m_editor->save();
        });
        tail->addWidget(m_saveButton, 0, Qt::AlignLeft);
    }
    // An idle tail is empty; hidden, it takes no margin or spacing in the column.
    m_tail->setVisible(m_phase != MountDetailsPhase::Idle);
    m_column->addWidget(m_tail);
}

// Expects a request without an instance name. For source /srv/a and target data on instance vm1
// the description is "/srv/a into vm1:data", which all three notification texts share.
void MountDetails::doMount(MountRequest request) {
    const QString target = request.target_paths_size() > 0
                               ? QString::fromStdString(request.target_paths(0).target_path())
                               : QString();
    const QString description = QString::fromStdString(request.source_path()) +
                                QStringLiteral(" into ") + m_name + u':' + target;
    // Filled in before the lambda below copies the request; set later, the name would not reach
    // the daemon call. A request without targets is passed on with an empty target in its key.
    if (request.target_paths_size() > 0)
        request.mutable_target_paths(0)->set_instance_name(m_name.toStdString());
    // The target is taken until the poll shows the mount: an editor opened meanwhile
    // refuses it.
    pendingMountsProvider(m_container)
        .trigger({mountKey(m_name, target)}, [&container = m_container, request, description] {
            // The lambda holds copies and the container, not this section, so it does not depend
            // on the section still being there.
            auto call = grpcClientProvider(container).mount(request);
            return endOf(notificationsProvider(container)
                             ->addOperation(
                                 std::move(call), QStringLiteral("Mounting ") + description,
                                 [description](const std::optional<MountReply>&) {
                                     return QString(QStringLiteral("Mounted ") + description);
                                 },
                                 [description](const QString& error) {
                                     return QString(QStringLiteral("Failed to mount ") +
                                                    description + QStringLiteral(": ") + error);
                                 })
                             ->outcome);
        });
    // Without waiting: the next poll shows the mount.
    setPhase(MountDetailsPhase::Idle);
    m_activeEdit->set(ActiveEditPage::None);
}

void MountDetails::doUnmount(const MountInfo_MountPaths& mount) {
    const QString target = QString::fromStdString(mount.target_path());
    // The row's button is disabled while its mount is pending, but this method is public and can
    // be called without it.
    if (pendingMountsProvider(m_container).holds(mountKey(m_name, target))) return;
    auto* dialog = new ConfirmationDialog({QStringLiteral("Delete mount"), QStringLiteral("Delete"),
                                           QStringLiteral("Cancel"), kConfirmationWidth},
                                          unmountQuestion(mount, m_name), {}, {}, window());
    dialog->setObjectName(QStringLiteral("unmount-dialog"));
    // Both answers close the dialog, which then frees itself; nothing here keeps a pointer to it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The question outlives this section, which the poll or the tray may rebuild while it
    // is open: its answer needs only the instance, the mount and the shared state. The
    // mount is taken until the poll shows it gone, so that it is not asked for twice.
    connect(dialog->actionButton(), &QPushButton::clicked, dialog,
            [&container = m_container, name = m_name, dialog, target] {
                // Closing only schedules the dialog's deletion, so the captured name and target
                // can still be used below.
                dialog->accept();
                pendingMountsProvider(container).trigger({mountKey(name, target)}, [&container,
                                                                                    name, target] {
                    // For target data on instance vm1 this reads "'data' from vm1".
                    const QString where = u'\'' + target + QStringLiteral("' from ") + name;
                    auto call = grpcClientProvider(container).umount(name, target);
                    return endOf(notificationsProvider(container)
                                     ->addOperation(
                                         std::move(call), QStringLiteral("Unmounting ") + where,
                                         [where](const std::optional<UmountReply>&) {
                                             return QString(QStringLiteral("Unmounted ") + where);
                                         },
                                         [where](const QString& error) {
                                             return QString(QStringLiteral("Failed to unmount ") +
                                                            where + QStringLiteral(": ") + error);
                                         })
                                     ->outcome);
                });
            });
    connect(dialog->inactionButton(), &QPushButton::clicked, dialog, &QDialog::reject);
    // Returns at once; the answer arrives through the two connections above.
    dialog->open();
}

}  // namespace kestrovan
