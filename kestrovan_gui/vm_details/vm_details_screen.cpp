/*
 * Assembles the page of one instance and switches its lower part between shell tabs and details.
 * The header and the screen look up the location cell with the same container and name; the
 * header's buttons write it, and its change signal runs showLocation(). VmDetails gives one edit
 * cell to each section's wrapper, along with the set of edit pages during which that section stays
 * usable.
 */
#include "vm_details/vm_details_screen.h"

#include "controls/divider.h"
#include "mounts/bridged_details.h"
#include "mounts/mount_details.h"
#include "shells/terminal_tabs.h"
#include "vm_details/disable_section.h"
#include "vm_details/general_details.h"
#include "vm_details/resources_details.h"
#include "vm_details/vm_details_header.h"

#include <QFrame>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace kestrovan {

VmDetails::VmDetails(ProviderContainer& container, const QString& name, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("vm-details"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("vm-details-content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 24, 16, 24);
    column->setSpacing(24);
    // The sections are the only watchers of the page's edit cell: it goes with them, so
    // an edit left open when the details give way to the shells is over when they return.
    const auto activeEdit = activeEditPageProvider(container, name);
    m_general = new GeneralDetails(container, name);
    // General has no edit page of its own, so its set is empty; the other three wrappers each list
    // their own.
    column->addWidget(new DisableSection(activeEdit, {}, m_general, content));
    column->addWidget(divider(content));
    m_resources = new ResourcesDetails(container, name);
    column->addWidget(
        new DisableSection(activeEdit, {ActiveEditPage::Resources}, m_resources, content));
    column->addWidget(divider(content));
    m_bridged = new BridgedDetails(container, name);
    column->addWidget(new DisableSection(activeEdit, {ActiveEditPage::Bridge}, m_bridged, content));
    column->addWidget(divider(content));
    m_mounts = new MountDetails(container, name);
    column->addWidget(new DisableSection(activeEdit, {ActiveEditPage::Mounts}, m_mounts, content));
    column->addStretch(1);
    // Done once the column is filled. The scroll area takes ownership of the content and, being
    // resizable, fits it to the viewport.
    scroll->setWidget(content);
}

VmDetailsScreen::VmDetailsScreen(ProviderContainer& container, const QString& name, QWidget* parent)
    : QWidget(parent),
      m_container(container),
      m_name(name),
      m_location(vmScreenLocationProvider(container, name)) {
    setObjectName(QStringLiteral("vm-details-screen"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 24, 32, 0);
    column->setSpacing(16);
    m_header = new VmDetailsHeader(container, name, this);
    column->addWidget(m_header);
    m_stack = new QStackedLayout;
    m_shells = new TerminalTabs(container, name, this);
    m_stack->addWidget(m_shells);
    column->addLayout(m_stack, 1);
    connect(m_location.get(), &CellBase::changed, this, &VmDetailsScreen::showLocation);
    showLocation();
}

void VmDetailsScreen::showLocation() {
    if (m_location->get() == VmDetailsLocation::Shells) {
        // The shells become current before the details are deleted, so the stack never has to
        // choose a replacement page itself.
        m_stack->setCurrentWidget(m_shells);
        // The QPointer turns null when the page is deleted, which makes the next visit build a new
        // one. If the page starts on Shells it is already null, and the delete does nothing.
        delete m_details.data();
        return;
    }
    // A further change signal that still says Details keeps the existing page and any edit in
    // progress on it.
    if (!m_details) {
        m_details = new VmDetails(m_container, m_name, this);
        m_stack->addWidget(m_details);
    }
    m_stack->setCurrentWidget(m_details);
}

}  // namespace kestrovan
