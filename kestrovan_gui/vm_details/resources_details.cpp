/*
 * Shows the CPU count, memory and disk size as texts or, in edit mode, as three size controls.
 * values() reads the cells, and rebuild() compares the result with m_shown to decide whether to
 * keep the body, swap single controls or build it anew; an empty m_shown forces the last. On a
 * save, the callbacks given to the controls only queue changes in m_pending, and saveChanges()
 * sends the queue once the controls are gone. Editing can start only while the instance is
 * stopped, and the shared m_activeEdit cell tells the rest of the page about it.
 */
#include "vm_details/resources_details.h"

#include "ffi.h"
#include "settings/client_settings.h"
#include "settings/setting_writes.h"
#include "size_controls/cpus_slider.h"
#include "size_controls/size_scale.h"
#include "size_controls/size_sliders.h"
#include "vm_details/section_controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrovan {

namespace {

constexpr int kResourceColumnGap = 86;
constexpr int kControlMinimumWidth = 220;
constexpr qint64 kMinimumMemory = 512 * kMebi;
// Used as the disk control's minimum when the current size is unknown.
constexpr qint64 kMissingDiskMinimum = kGibi;

}  // namespace

ResourcesDetails::ResourcesDetails(ProviderContainer& container, const QString& name,
                                   QWidget* parent)
    : QWidget(parent),
      m_container(container),
      m_info(vmInfoProvider(container, name)),
      m_activeEdit(activeEditPageProvider(container, name)),
      m_cpus(vmResourceProvider(container, name, VmResource::Cpus)),
      m_memory(vmResourceProvider(container, name, VmResource::Memory)),
      m_disk(vmResourceProvider(container, name, VmResource::Disk)) {
    setObjectName(QStringLiteral("resources-details"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(24);
    auto* header = new QHBoxLayout;
    auto* title = sectionTitle(QStringLiteral("Resources"), this);
    header->addWidget(title, 1);
    m_configure = sectionButton(QStringLiteral("Configure"), "resources-configure", this);
    m_cancel = sectionButton(QStringLiteral("Cancel"), "resources-cancel", this);
    header->addWidget(m_configure);
    header->addWidget(m_cancel);
    m_column->addLayout(header);
    m_save = sectionButton(QStringLiteral("Save changes"), "resources-save", this);
    m_column->addWidget(m_save, 0, Qt::AlignLeft);

    connect(m_configure, &QPushButton::clicked, this, [this] {
        // The status is tested again at the click, although rebuild() enables the button only for
        // a stopped instance.
        if (!stopped()) return;
        setEditing(true);
        m_activeEdit->set(ActiveEditPage::Resources);
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // The control pointers are null outside edit mode. The resets come first because
        // setEditing(false) deletes the controls.
        if (m_cpusControl) m_cpusControl->reset();
        if (m_ramControl) m_ramControl->reset();
        if (m_diskControl) m_diskControl->reset();
        setEditing(false);
        m_activeEdit->set(ActiveEditPage::None);
    });
    connect(m_save, &QPushButton::clicked, this, &ResourcesDetails::saveChanges);
    for (const auto& cell : {m_cpus, m_memory, m_disk})
        connect(cell.get(), &CellBase::changed, this, &ResourcesDetails::rebuild);
    // Info changes take a route of their own: an update that leaves the stopped state as it was
    // needs no rebuild.
    connect(m_info.get(), &CellBase::changed, this, &ResourcesDetails::statusChanged);
    m_wasStopped = stopped();
    rebuild();
}

bool ResourcesDetails::stopped() const {
    return statusOf(m_info->get()) == InstanceStatus_Status_STOPPED;
}

void ResourcesDetails::statusChanged() {
    const bool now = stopped();
    if (now == m_wasStopped) return;
    m_wasStopped = now;
    if (!now) m_editing = false;
    // The three values may well be the same as before. Without this reset rebuild() would then
    // return early and leave the Configure button in its old state.
    m_shown.reset();
    rebuild();
}

// Turns the cells' texts into numbers. A cell without text, a CPU text that is not an integer, or
// a size that cannot be converted becomes an empty optional, which the read-only texts show as an
// ellipsis.
ResourcesDetails::Values ResourcesDetails::values() const {
    Values result;
    if (m_cpus->get().hasText()) {
        bool read = false;
        const int cpus = m_cpus->get().text.toInt(&read);
        if (read) result.cpus = cpus;
    }
    auto bytes = [this](const VmResourceCell& cell) -> std::optional<qint64> {
        if (!cell.get().hasText()) return std::nullopt;
        auto parsed = tarnelFfiProvider(m_container).memoryInBytes(cell.get().text);
        // The result has two levels that can each be without a value, so both are tested before
        // the double dereference.
        if (!parsed || !*parsed) return std::nullopt;
        return **parsed;
    };
    result.memory = bytes(*m_memory);
    result.disk = bytes(*m_disk);
    return result;
}

QString ResourcesDetails::sizeText(qint64 bytes) const {
    auto text = tarnelFfiProvider(m_container).humanReadableMemory(bytes);
    // If the conversion gives nothing, the plain count is shown, for example 1536 as "1536B".
    return text ? *text : QString(QString::number(bytes) + u'B');
}

void ResourcesDetails::setEditing(bool editing) {
    m_editing = editing;
    // Only the mode has changed, not the values. Clearing m_shown gets rebuild() past its early
    // return and also past the branch that swaps single controls, so the whole body is built for
    // the new mode.
    m_shown.reset();
    rebuild();
}

QStringList ResourcesDetails::texts() const {
    QStringList result;
    for (const QLabel* label : m_texts) result.append(label->text());
    return result;
}

void ResourcesDetails::rebuild() {
    const Values now = values();
    // A control is identified by its value: only a new value from the daemon (or a
    // change of mode) replaces a control and what was typed into it.
    if (m_shown == now && m_body) return;
    const bool isStopped = stopped();
    if (!isStopped) m_editing = false;
    m_configure->setVisible(!m_editing);
    m_configure->setEnabled(isStopped);
    m_configure->setToolTip(isStopped ? QString() : kStopToConfigure);
    m_cancel->setVisible(m_editing);
    // m_shown is empty right after a mode change, so this branch serves value changes in the
    // middle of an edit. If only the memory goes from 1 GiB to 2 GiB, just the memory control is
    // replaced, starting from the new size.
    if (m_editing && m_shown && m_cpusControl) {
        // The other two controls keep what the user typed.
        if (now.cpus != m_shown->cpus) replaceControl(m_cpusControl, makeCpusControl(now.cpus));
        if (now.memory != m_shown->memory) replaceControl(m_ramControl, makeRamControl(now.memory));
        if (now.disk != m_shown->disk) replaceControl(m_diskControl, makeDiskControl(now.disk));
        m_shown = now;
        return;
    }
    m_shown = now;

    // The old labels or controls are children of m_body and are deleted with it, as is the row
    // layout, so the pointers to them must be cleared or replaced before anything uses them. On
    // the first call m_body is null and the delete does nothing.
    delete m_body;
    m_texts.clear();
    m_cpusControl = nullptr;
    m_ramControl = nullptr;
    m_diskControl = nullptr;
    m_body = new QWidget(this);
    auto* bodyColumn = new QVBoxLayout(m_body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(24);
    m_row = new QHBoxLayout;
    m_row->setSpacing(kResourceColumnGap);
    if (!m_editing) {
        const QString missing = QStringLiteral("\u2026");
        const QString entries[] = {
            QStringLiteral("CPUs ") + (now.cpus ? QString::number(*now.cpus) : missing),
            QStringLiteral("Memory ") + (now.memory ? sizeText(*now.memory) : missing),
            QStringLiteral("Disk ") + (now.disk ? sizeText(*now.disk) : missing)};
        for (const QString& entry : entries) {
            auto* label = new QLabel(entry, m_body);
            QFont font = label->font();
            font.setPixelSize(16);
            label->setFont(font);
            m_texts.append(label);
            m_row->addWidget(label);
        }
        m_row->addStretch(1);
    } else {
        m_cpusControl = makeCpusControl(now.cpus);
        m_ramControl = makeRamControl(now.memory);
        m_diskControl = makeDiskControl(now.disk);
        for (QWidget* control :
             std::initializer_list<QWidget*>{m_cpusControl, m_ramControl, m_diskControl})
            m_row->addWidget(control, 1);
    }
    bodyColumn->addLayout(m_row);
    m_save->setVisible(m_editing);
    // Index 1 is right below the header row and pushes the save button down to index 2. Deleting
    // the old body has already taken it out of the column, so the same index holds for every
    // rebuild.
    m_column->insertWidget(1, m_body);
}

// Saving writes only what differs from the value a control started with.
CpusSlider* ResourcesDetails::makeCpusControl(std::optional<int> initial) {
    auto* control = new CpusSlider(
        m_container, initial,
        [this, initial](std::optional<int> cpus) {
            // An empty value is not queued. With a start of 2, reporting 4 queues "4" and
            // reporting 2 queues nothing; with no known start, any count differs and is queued.
            if (cpus && cpus != initial)
                m_pending.push_back(
                    {m_cpus, QString::number(*cpus), QStringLiteral("Failed to set CPUs : ")});
        },
        m_body);
    control->setMinimumWidth(kControlMinimumWidth);
    return control;
}

// A size goes to the daemon as a byte count with "B", only when it differs from where the
// control started.
std::function<void(qint64)> ResourcesDetails::sizeWrite(std::shared_ptr<VmResourceCell> cell,
                                                        std::optional<qint64> initial,
                                                        QString failurePrefix) {
    return [this, cell = std::move(cell), initial,
            failurePrefix = std::move(failurePrefix)](qint64 bytes) {
        // Comparing with an empty optional counts as different, so without a known start any
        // reported size is queued. From 1073741824 to 2147483648 the queued text is "2147483648B".
        if (bytes != initial)
            m_pending.push_back({cell, QString::number(bytes) + u'B', failurePrefix});
    };
}

RamSlider* ResourcesDetails::makeRamControl(std::optional<qint64> initial) {
    auto* control = new RamSlider(
        m_container, initial, kMinimumMemory, [this](qint64 bytes) { return sizeText(bytes); },
        sizeWrite(m_memory, initial, QStringLiteral("Failed to set memory size: ")), m_body);
    control->setMinimumWidth(kControlMinimumWidth);
    return control;
}

DiskSlider* ResourcesDetails::makeDiskControl(std::optional<qint64> initial) {
    // The current size doubles as the minimum: a 5 GiB disk gets a 5 GiB minimum.
    auto* control = new DiskSlider(
        m_container, initial, initial.value_or(kMissingDiskMinimum),
        [this](qint64 bytes) { return sizeText(bytes); },
        sizeWrite(m_disk, initial, QStringLiteral("Failed to set disk size: ")), m_body);
    control->setMinimumWidth(kControlMinimumWidth);
    return control;
}

template <typename Control>
void ResourcesDetails::replaceControl(Control*& shown, Control* fresh) {
    // replaceWidget() hands back the layout item of the old control, which the caller then owns.
    // Deleting that item does not delete the widget, hence the second delete.
    delete m_row->replaceWidget(shown, fresh);
    delete shown;
    // This is a reference to the member pointer, so the member itself now points to the new
    // control.
    shown = fresh;
}

void ResourcesDetails::saveChanges() {
    if (!m_editing) return;
    m_pending.clear();
    // The three callbacks must have run by the time save() returns, because the queue is taken
    // right after these calls.
    m_cpusControl->save();
    m_ramControl->save();
    m_diskControl->save();
    // Each entry holds its own share of the cell and its own strings, so the local list stays
    // valid after the controls are deleted. A moved-from vector has no guaranteed content, which
    // is why m_pending is cleared again.
    std::vector<PendingWrite> writes = std::move(m_pending);
    m_pending.clear();
    // Edit mode ends first: each write shows its value at once, which rebuilds the texts.
    setEditing(false);
    m_activeEdit->set(ActiveEditPage::None);
    for (PendingWrite& write : writes)
        writeDaemonSetting(m_container, std::move(write.cell), std::move(write.value),
                           std::move(write.failurePrefix));
}

}  // namespace kestrovan
