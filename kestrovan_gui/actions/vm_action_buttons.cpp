/*
 * Builds the action menu of one instance and keeps its entries in step with it. The instance's
 * info cell and the pending set both lead to refresh(), which recomputes the enabled entries and
 * the busy property. A chosen entry reaches run(), directly or through the delete question, and
 * run() goes through the trigger() of the same pending set that refresh() reads.
 */
#include "actions/vm_action_buttons.h"

#include "actions/delete_instance_dialog.h"
#include "pending_changes.h"

#include <QMenu>

namespace kestrovan {

VmActionButtons::VmActionButtons(ProviderContainer& container, const QString& name, QWidget* parent)
    : QToolButton(parent),
      m_container(container),
      m_name(name),
      m_info(vmInfoProvider(container, name)) {
    setObjectName(QStringLiteral("vm-actions"));
    setText(QStringLiteral("Actions"));
    setToolTip(QStringLiteral("Show actions"));
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setCursor(Qt::PointingHandCursor);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    setProperty("role", QStringLiteral("bordered"));
    setStyleSheet(
        QStringLiteral("QToolButton#vm-actions { padding: 6px 24px 6px 12px; } "
                       "QToolButton#vm-actions::menu-indicator { subcontrol-position: right "
                       "center; right: 8px; }"));
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("vm-actions-menu"));
    m_menu->setStyleSheet(QStringLiteral(
        "QMenu { background: white; border: 1px solid #D9D9D9; } QMenu::item { color: black; "
        "padding: 8px 40px 8px 16px; } QMenu::item:disabled { color: #A0A0A0; } "
        "QMenu::item:selected:enabled { background: #EEEEEE; }"));
    for (VmAction action : offeredActions()) {
        QAction* entry = m_menu->addAction(actionTexts(action).label);
        // QMenu closes itself before `triggered` reaches the action.
        connect(entry, &QAction::triggered, this, [this, action] {
            if (action != VmAction::Delete) {
                run(m_container, action, m_name);
                return;
            }
            // The question may outlive this page; the user's answer counts all the same,
            // unless another action took the instance meanwhile.
            DeleteInstanceDialog::ask([container = &m_container,
                                       name = m_name] { run(*container, VmAction::Delete, name); },
                                      false, this);
        });
        m_entries.emplace(action, entry);
    }
    setMenu(m_menu);
    // The member shares ownership of the cell, so the cell lives at least as long as this button
    // listens to it.
    connect(m_info.get(), &CellBase::changed, this, &VmActionButtons::refresh);
    connect(&pendingInstancesProvider(m_container), &CellBase::changed, this,
            &VmActionButtons::refresh);
    refresh();
}

// Static, with all it needs passed in, because the delete answer may come when the button is gone.
// The inner lambda copies the name for its own use but only refers to the container, which must
// still exist when the action starts.
void VmActionButtons::run(ProviderContainer& container, VmAction action, const QString& name) {
    pendingInstancesProvider(container).trigger(
        {name}, [&container, action, name] { return runAction(container, action, {name}, name); });
}

void VmActionButtons::refresh() {
    const bool busy = pendingInstancesProvider(m_container).holds(m_name);
    // actionEnabled() takes a set of states, as the bulk bar has several; here the set holds this
    // instance's single status.
    const std::set<InstanceStatus_Status> state{statusOf(m_info->get())};
    for (auto& [action, entry] : m_entries)
        entry->setEnabled(!busy && actionEnabled(action, state));
    setProperty("busy", busy);
}

}  // namespace kestrovan
