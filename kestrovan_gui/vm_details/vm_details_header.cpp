/*
 * Builds the header row of an instance page and keeps it in step with two cells. refresh() passes
 * memory and disk figures from the info cell to their widgets, while the CPU graph and the action
 * buttons receive the container and the name and are not fed from here. A click on Shells or
 * Details writes the location cell, and refreshLocation() sets both buttons from it, so the cell
 * decides which one looks pressed.
 */
#include "vm_details/vm_details_header.h"

#include "actions/vm_action_buttons.h"
#include "extensions.h"
#include "views/cpu_sparkline.h"
#include "views/memory_usage.h"
#include "vm_details/vm_stat.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace kestrovan {

namespace {

constexpr int kHeaderGap = 24;

// A label that keeps to one line and cuts its text with an ellipsis.
class HeaderTitleLabel : public QLabel {
public:
    using QLabel::QLabel;
    // The text goes into m_full and not into QLabel's own text, so text() does not return it and
    // the width hint and painting rely on the overrides below. updateGeometry() makes the layout
    // ask for the new width.
    void setFullText(const QString& text) {
        m_full = text;
        setToolTip(text);
        updateGeometry();
        update();
    }
    // The 40 px minimum lets the layout shrink a long name down to an ellipsis instead of forcing
    // the row wider.
    QSize minimumSizeHint() const override { return {40, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(m_full) + 4, QLabel::sizeHint().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        // The text is cut afresh at each paint, so the ellipsis follows the current width.
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
    }

private:
    QString m_full;
};

QPushButton* locationButtonFor(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("role", QStringLiteral("square"));
    return button;
}

}  // namespace

VmDetailsHeader::VmDetailsHeader(ProviderContainer& container, const QString& name, QWidget* parent)
    : QWidget(parent),
      m_info(vmInfoProvider(container, name)),
      m_location(vmScreenLocationProvider(container, name)) {
    setObjectName(QStringLiteral("vm-details-header"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kHeaderGap);
    auto* title = new HeaderTitleLabel(this);
    title->setObjectName(QStringLiteral("vm-details-name"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(37);
    titleFont.setWeight(QFont::Light);
    title->setFont(titleFont);
    title->setFullText(nonBreaking(name));
    m_name = title;
    row->addWidget(title, 1);

    auto* switchBox = new QHBoxLayout;
    switchBox->setSpacing(0);
    m_shells = locationButtonFor(QStringLiteral("Shells"), this);
    m_shells->setObjectName(QStringLiteral("location-shells"));
    m_details = locationButtonFor(QStringLiteral("Details"), this);
    m_details->setObjectName(QStringLiteral("location-details"));
    connect(m_shells, &QPushButton::clicked, this, [this] {
        m_location->set(VmDetailsLocation::Shells);
        // Needed besides the changed signal: the click has already toggled the checkable button.
        // Clicking the active one unchecks it, and if the cell reports no change for an equal
        // value, only this call checks it again.
        refreshLocation();
    });
    connect(m_details, &QPushButton::clicked, this, [this] {
        m_location->set(VmDetailsLocation::Details);
        refreshLocation();
    });
    switchBox->addWidget(m_shells);
    switchBox->addWidget(m_details);
    row->addLayout(switchBox);

    m_cpu = new CpuSparkline(container, name);
    row->addWidget(new VmStat(QStringLiteral("CPU USAGE"), m_cpu, 120, 35, this));
    m_memory = new MemoryUsage;
    row->addWidget(new VmStat(QStringLiteral("MEMORY USAGE"), m_memory, 110, 35, this));
    m_disk = new MemoryUsage;
    row->addWidget(new VmStat(QStringLiteral("DISK USAGE"), m_disk, 110, 35, this));
    m_actions = new VmActionButtons(container, name, this);
    row->addWidget(m_actions);

    connect(m_info.get(), &CellBase::changed, this, &VmDetailsHeader::refresh);
    connect(m_location.get(), &CellBase::changed, this, &VmDetailsHeader::refreshLocation);
    // The signals report later changes, so the first state is filled in here.
    refresh();
    refreshLocation();
}

QPushButton* VmDetailsHeader::locationButton(VmDetailsLocation location) const {
    return location == VmDetailsLocation::Shells ? m_shells : m_details;
}

void VmDetailsHeader::refresh() {
    const DetailedInfoItem& item = m_info->get();
    // The usage comes from the instance info, the total from the item around it.
    m_memory->setUsage(QString::fromStdString(item.instance_info().memory_usage()),
                       QString::fromStdString(item.memory_total()));
    m_disk->setUsage(QString::fromStdString(item.instance_info().disk_usage()),
                     QString::fromStdString(item.disk_total()));
}

void VmDetailsHeader::refreshLocation() {
    // Exactly one button ends up checked, as any location but Shells counts as Details.
    // setChecked() does not emit clicked, so the cell is not written again from here.
    const bool shells = m_location->get() == VmDetailsLocation::Shells;
    m_shells->setChecked(shells);
    m_details->setChecked(!shells);
}

}  // namespace kestrovan
