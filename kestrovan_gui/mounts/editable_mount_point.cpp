/*
 * Edits one mount as a pair of host and guest directories and hands the finished request to the
 * onSaved callback. A change of the host directory, typed or picked, runs sourceChanged(), which
 * works out the default guest path and shows it as the hint of the guest field. validate() checks
 * both fields for the form; save() goes through the guest field, whose handler calls saveRequest()
 * to add the host text, the default path and the user and group ids. Callers should run validate()
 * first, because saveRequest() drops a blank source without a message.
 */
#include "mounts/editable_mount_point.h"

#include "common/flow_note.h"
#include "ffi.h"
#include "kv_platform.h"
#include "mounts/clipping_text_field.h"
#include "notifications/notifications_state.h"
#include "settings/client_settings.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrovan {

namespace {

constexpr int kHalvesGap = 24;
// Only a natural width in pixels; the size policy set in the constructor lets the field grow.
constexpr double kTargetWidth = 170;

const QString kSourceTip =
    QStringLiteral("A directory on your local machine that will be shared with the instance");
const QString kTargetTip = QStringLiteral(
    "A destination inside the instance for the shared directory.\nIf the destination "
    "directory already exists, its contents will not be visible until unmounting.");

// The trailing stretch takes up the spare width, so the icon with the tooltip stays right beside
// the text.
QWidget* columnTitle(const QString& text, const QString& tip, const char* name, QWidget* parent) {
    auto* title = new QWidget(parent);
    auto* row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* label = new QLabel(text, title);
    label->setStyleSheet(QStringLiteral("color: black; font-weight: bold;"));
    row->addWidget(label);
    auto* info = new QLabel(title);
    info->setObjectName(QString::fromLatin1(name));
    info->setPixmap(QIcon(QStringLiteral(":/kestrovan/assets/info.svg")).pixmap(16, 16));
    info->setToolTip(tip);
    row->addWidget(info);
    row->addStretch(1);
    return title;
}

// Reads the three ids in turn and stops at the first failure, returning its error, so a result is
// always complete.
ffi::Result<MountIds> mountIds(ffi::TarnelFfi& library) {
    auto uid = library.uid();
    if (!uid) return Unexpected{uid.error()};
    auto gid = library.gid();
    if (!gid) return Unexpected{gid.error()};
    auto defaultId = library.defaultId();
    if (!defaultId) return Unexpected{defaultId.error()};
    return MountIds{*uid, *gid, *defaultId};
}

}  // namespace

// Maps the host's user and group each to the instance's default id. With uid 501, gid 20 and
// default id 1000, the request maps 501 to 1000 for users and 20 to 1000 for groups. The paths are
// passed on exactly as given.
MountRequest editorMountRequest(const QString& source, const QString& target, const MountIds& ids) {
    MountRequest request;
    request.set_source_path(source.toStdString());
    request.add_target_paths()->set_target_path(target.toStdString());
    IdMap* uid = request.mutable_mount_maps()->add_uid_mappings();
    uid->set_host_id(ids.uid);
    uid->set_instance_id(ids.defaultId);
    IdMap* gid = request.mutable_mount_maps()->add_gid_mappings();
    gid->set_host_id(ids.gid);
    gid->set_instance_id(ids.defaultId);
    return request;
}

// Rejects text of spaces only as well as empty text. Whether the directory exists is not checked.
std::optional<QString> sourceError(const QString& source) {
    if (source.trimmed().isEmpty()) return QStringLiteral("Source cannot be empty");
    return std::nullopt;
}

std::optional<QString> targetError(const QString& target, const QString& defaultTarget,
                                   const QStringList& existingTargets) {
    // An empty field stands for the default, so the default must be free too: with "/home/site" as
    // default and already among the existing targets, an empty field is an error. The comparison
    // is by exact text.
    const QString effective = target.isEmpty() ? defaultTarget : target;
    if (existingTargets.contains(effective))
        return QStringLiteral("This path is used by another mount");
    return std::nullopt;
}

EditableMountPoint::EditableMountPoint(ProviderContainer& container, Fields fields, QWidget* parent)
    : QWidget(parent), m_container(container), m_fields(std::move(fields)) {
    setObjectName(QStringLiteral("mount-editor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* titles = new QHBoxLayout;
    titles->setSpacing(kHalvesGap);
    titles->addWidget(
        columnTitle(QStringLiteral("HOST DIRECTORY"), kSourceTip, "source-info", this), 1);
    titles->addWidget(
        columnTitle(QStringLiteral("GUEST DIRECTORY"), kTargetTip, "target-info", this), 1);
    column->addLayout(titles);

    auto* halves = new QHBoxLayout;
    halves->setSpacing(kHalvesGap);
    auto* sourceHalf = new QHBoxLayout;
    sourceHalf->setSpacing(10);
    m_source = new ClippingTextField(&sourceError, this);
    sourceHalf->addWidget(m_source, 1, Qt::AlignTop);
    m_select = new QPushButton(QStringLiteral("Select"), this);
    m_select->setObjectName(QStringLiteral("mount-select"));
    m_select->setProperty("role", QStringLiteral("outlined"));
    m_select->setFixedHeight(42);
    m_select->setCursor(Qt::PointingHandCursor);
    sourceHalf->addWidget(m_select, 0, Qt::AlignTop);
    halves->addLayout(sourceHalf, 1);

    SpecInput::Fields target;
    target.width = kTargetWidth;
    // Reads m_defaultTarget when the check runs, not when the field is built, so it uses the
    // default of the current host directory.
    target.validator = [this](const QString& text) {
        return targetError(text, m_defaultTarget, m_fields.existingTargets);
    };
    // Only the guest text arrives here; the host text is read from its own field at that moment.
    target.onSaved = [this](const QString& text) { saveRequest(m_source->text(), text); };
    m_target = new SpecInput(std::move(target), this);
    // 170 is the field's natural width; it grows with its half as the host field does, so
    // that a long guest path stays readable and the editor lines up with the list's two
    // columns above it rather than leaving the half's rest blank.
    m_target->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    halves->addWidget(m_target, 1, Qt::AlignTop);
    column->addLayout(halves);

    // The hint follows the host directory from the first text on.
    connect(m_source, &ClippingTextField::textChanged, this, &EditableMountPoint::sourceChanged);
    connect(m_select, &QPushButton::clicked, this, &EditableMountPoint::pickDirectory);
    // Comes after the connection and after m_target is built, because the change of text runs
    // sourceChanged(), which writes the hint into that field.
    m_source->setText(m_fields.initialSource.value_or(QString()));
}

void EditableMountPoint::sourceChanged(const QString& source) {
    auto target = tarnelFfiProvider(m_container).defaultMountTarget(source);
    // When no default can be worked out, the hint is cleared, so that the one for the previous
    // directory does not stay behind.
    m_defaultTarget = target ? *target : QString();
    m_target->setHintText(m_defaultTarget);
}

bool EditableMountPoint::validate() {
    // Both checks run before the results are combined. Joining the calls directly with && would
    // skip the second after a failure, and the user would see only one of two errors.
    const bool source = m_source->validate();
    const bool target = m_target->validate();
    return source && target;
}

void EditableMountPoint::save() { m_target->save(); }

// The target is taken by value because a blank one is replaced with the default.
void EditableMountPoint::saveRequest(const QString& source, QString target) {
    if (target.trimmed().isEmpty()) target = m_defaultTarget;
    if (source.trimmed().isEmpty()) return;
    const auto ids = mountIds(tarnelFfiProvider(m_container));
    // Without the ids no mapping can be built, so the failure becomes a notification and onSaved
    // is not called.
    if (!ids) {
        notificationsProvider(m_container)->addError(ids.error().text(), [](const QString& error) {
            return QString(QStringLiteral("Failed to read the user and group ids: ") + error);
        });
        return;
    }
    // The callback is optional; without one the request is simply discarded.
    if (m_fields.onSaved) m_fields.onSaved(editorMountRequest(source, target, *ids));
}

void EditableMountPoint::pickDirectory() {
    const QString current = m_source->text();
    // Starts in the typed directory if it exists. Empty text or a mistyped path falls back to the
    // platform's home directory, and to Qt's when the platform gives none.
    const QString start = QFileInfo(current).isDir()
                              ? current
                              : kvPlatform().homeDirectory().value_or(QDir::homePath());
    auto* picker = new QFileDialog(window(), QStringLiteral("Select"), start);
    picker->setObjectName(QStringLiteral("mount-directory-picker"));
    picker->setFileMode(QFileDialog::Directory);
    picker->setOption(QFileDialog::ShowDirsOnly);
    // The picker frees itself on closing; nothing here keeps a pointer to it beyond the
    // connections.
    picker->setAttribute(Qt::WA_DeleteOnClose);
    connect(picker, &QFileDialog::fileSelected, this, [this](const QString& directory) {
        // Qt reports paths with forward slashes; on Windows "C:/work/site" is shown as
        // "C:\work\site". Setting the text also updates the guest hint.
        if (!directory.isEmpty()) m_source->setText(QDir::toNativeSeparators(directory));
    });
    // The picker lives in the window, the editor in a section the poll may rebuild: a
    // choice made after the editor went would land nowhere, so the picker goes with it.
    connect(this, &QObject::destroyed, picker, [picker] {
        // The picker is this connection's context object, so once it has been deleted the lambda
        // can no longer run on a dead pointer.
        async::noteFlow(QStringLiteral("mount folder picker: its editor has gone; closed"));
        picker->close();
    });
    // Returns at once, leaving the event loop running; the choice arrives later through
    // fileSelected, and a cancelled picker changes nothing.
    picker->open();
}

}  // namespace kestrovan
