/*
 * Shows whether an instance is bridged and lets a stopped one be connected. The constructor builds
 * a status line and an edit form once; refresh() then decides which of them is visible, and runs
 * again whenever one of the four cells it reads changes. Configure, Cancel and Save switch between
 * the two views through setEditing() and also set the shared active-edit cell, to Bridge on entry
 * and to None on leaving. The status text comes from the bridged cell and not from the box, so a
 * tick shows up there only once the cell itself reads true.
 */
#include "mounts/bridged_details.h"

#include "settings/setting_writes.h"
#include "vm_details/section_controls.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrovan {

namespace {

// In pixels. It is a lower bound for the row with the box, which may grow with its subtitle.
constexpr int kFormWidth = 300;

QLabel* text16(const QString& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont font = label->font();
    font.setPixelSize(16);
    label->setFont(font);
    return label;
}

}  // namespace

// The cells are fetched before the body runs because the closing refresh() reads them. They are
// held as shared pointers, so they live at least as long as this widget.
BridgedDetails::BridgedDetails(ProviderContainer& container, const QString& name, QWidget* parent)
    : QWidget(parent),
      m_container(container),
      m_info(vmInfoProvider(container, name)),
      m_activeEdit(activeEditPageProvider(container, name)),
      m_networks(networksProvider(container)),
      m_chosen(daemonSettingProvider(container, kBridgedNetworkSetting)),
      m_bridged(vmResourceProvider(container, name, VmResource::Bridged)) {
    setObjectName(QStringLiteral("bridged-details"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto* header = new QHBoxLayout;
    auto* title = sectionTitle(QStringLiteral("Bridged network"), this);
    header->addWidget(title, 1);
    m_configure = sectionButton(QStringLiteral("Configure"), "bridged-configure", this);
    m_cancel = sectionButton(QStringLiteral("Cancel"), "bridged-cancel", this);
    header->addWidget(m_configure);
    header->addWidget(m_cancel);
    column->addLayout(header);

    m_status = text16(QString(), "bridged-status", this);
    column->addWidget(m_status);

    m_form = new QWidget(this);
    auto* formColumn = new QVBoxLayout(m_form);
    formColumn->setContentsMargins(0, 0, 0, 0);
    formColumn->setSpacing(16);
    auto* row = new QWidget(m_form);
    // At least the form's width; the longest subtitle stays on one line.
    row->setMinimumWidth(kFormWidth);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(12);
    m_checkBox = new QCheckBox(row);
    m_checkBox->setObjectName(QStringLiteral("bridged-checkbox"));
    rowLayout->addWidget(m_checkBox, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(text16(QStringLiteral("Connect to bridged network."), "bridged-title", row));
    m_subtitle = new QLabel(row);
    m_subtitle->setObjectName(QStringLiteral("bridged-subtitle"));
    m_subtitle->setStyleSheet(QStringLiteral("color: #666666;"));
    texts->addWidget(m_subtitle);
    rowLayout->addLayout(texts, 1);
    formColumn->addWidget(row, 0, Qt::AlignLeft);
    m_save = new QPushButton(QStringLiteral("Save"), m_form);
    m_save->setObjectName(QStringLiteral("bridged-save"));
    m_save->setProperty("role", QStringLiteral("primary"));
    m_save->setCursor(Qt::PointingHandCursor);
    formColumn->addWidget(m_save, 0, Qt::AlignLeft);
    column->addWidget(m_form);

    connect(m_configure, &QPushButton::clicked, this, [this] {
        // The button is disabled unless the instance is stopped, but the state is read again at
        // the click. Without this check refresh() would drop the edit at once while the
        // active-edit cell still said Bridge.
        if (!stopped()) return;
        // Every entry starts from the daemon's value, whatever an earlier edit left ticked.
        m_boxFor = bridged();
        // refresh() resets the box only when the bridged value differs from m_boxFor, so a tick
        // left by a cancelled edit has to be cleared here. An unknown value counts as unticked.
        m_checkBox->setChecked(m_boxFor.value_or(false));
        setEditing(true);
        m_activeEdit->set(ActiveEditPage::Bridge);
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        setEditing(false);
        m_activeEdit->set(ActiveEditPage::None);
    });
    connect(m_save, &QPushButton::clicked, this, &BridgedDetails::save);
    // The active-edit cell is left out, since this section only writes it.
    for (CellBase* cell : std::initializer_list<CellBase*>{m_info.get(), m_networks.get(),
                                                           m_chosen.get(), m_bridged.get()})
        connect(cell, &CellBase::changed, this, &BridgedDetails::refresh);
    // The signals report later changes only, so the first state is drawn by hand. This comes last
    // because refresh() touches every widget built above.
    refresh();
}

// Three outcomes: true, false, or nothing for a value without text or with other text. The
// comparison is exact, so "True" gives nothing.
std::optional<bool> BridgedDetails::bridged() const {
    const SettingValue& value = m_bridged->get();
    if (!value.hasText()) return std::nullopt;
    if (value.text == QLatin1String("true")) return true;
    if (value.text == QLatin1String("false")) return false;
    return std::nullopt;
}

bool BridgedDetails::stopped() const {
    return statusOf(m_info->get()) == InstanceStatus_Status_STOPPED;
}

// Goes through refresh(), which may turn the flag off again when the instance is not stopped.
void BridgedDetails::setEditing(bool editing) {
    m_editing = editing;
    refresh();
}

void BridgedDetails::refresh() {
    const bool isStopped = stopped();
    // An open form closes as soon as the instance leaves the stopped state. This has to precede
    // the visibility calls below, which all read m_editing.
    if (!isStopped) m_editing = false;
    const std::optional<bool> isBridged = bridged();
    const QStringList& networks = m_networks->get();
    const std::optional<QString> chosen =
        m_chosen->get().hasText() ? std::optional(m_chosen->get().text) : std::nullopt;

    m_cancel->setVisible(m_editing);
    // Comparing the optional with true treats an unknown value like false: Configure is offered
    // and the status reads "not connected". Once bridged, the button disappears because there is
    // nothing left to set.
    m_configure->setVisible(!m_editing && isBridged != true);
    m_configure->setEnabled(isStopped);
    m_configure->setToolTip(isStopped ? QString() : kStopToConfigure);
    m_status->setVisible(!m_editing);
    m_status->setText(isBridged == true ? QStringLiteral("Status: connected")
                                        : QStringLiteral("Status: not connected"));
    m_form->setVisible(m_editing);
    // The box and m_boxFor stay untouched while the form is hidden; Configure sets both on the
    // next entry.
    if (!m_editing) return;
    // A new value from the daemon replaces the box.
    if (m_boxFor != isBridged) {
        m_boxFor = isBridged;
        // Only a changed value gets here, so the user's tick survives a refresh caused by another
        // cell. If m_boxFor and the cell are both false and the network list changes, the tick
        // stays; if the cell goes from false to true, the box follows it.
        m_checkBox->setChecked(isBridged.value_or(false));
    }
    // The chosen network must also exist on the host now: "eth0" chosen with only "wlan0" listed
    // is not usable. An empty list is never usable either, and is tested first below to give the
    // more exact message.
    const bool usable = chosen && networks.contains(*chosen);
    m_checkBox->setEnabled(usable);
    if (networks.isEmpty())
        m_subtitle->setText(QStringLiteral("No networks found."));
    else if (usable)
        m_subtitle->setText(
            QStringLiteral("Once connection is established, you won't be able to unset it."));
    else
        m_subtitle->setText(QStringLiteral("No valid bridged network is set."));
}

// An unticked box writes nothing, as a bridge cannot be undone here. The form closes in both cases
// without waiting for the outcome of the write.
void BridgedDetails::save() {
    if (m_checkBox->isChecked())
        writeDaemonSetting(m_container, m_bridged, QStringLiteral("true"),
                           QStringLiteral("Failed to set bridged network: "));
    setEditing(false);
    m_activeEdit->set(ActiveEditPage::None);
}

}  // namespace kestrovan
