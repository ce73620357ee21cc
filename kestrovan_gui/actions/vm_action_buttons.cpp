#include "actions/vm_action_buttons.h"

#include "actions/delete_instance_dialog.h"

#include "uncaught_errors.h"

#include <QMenu>
#include <QPointer>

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
    setStyleSheet(
        QStringLiteral("QToolButton#vm-actions { border: 1px solid #555555; background: white; "
                       "padding: 6px 24px 6px 12px; } QToolButton#vm-actions::menu-indicator { "
                       "subcontrol-position: right center; right: 8px; }"));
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
                run(action);
                return;
            }
            // The question may outlive this page; the user's answer counts all the same.
            DeleteInstanceDialog::ask(
                [self = QPointer(this), container = &m_container, name = m_name] {
                    if (self)
                        self->run(VmAction::Delete);
                    else
                        startDetached(runAction(*container, VmAction::Delete, {name}, name));
                },
                false, this);
        });
        m_entries.emplace(action, entry);
    }
    setMenu(m_menu);
    connect(m_info.get(), &CellBase::changed, this, &VmActionButtons::refresh);
    connect(&m_running, &async::ExclusiveAction::runningChanged, this, &VmActionButtons::refresh);
    refresh();
}

void VmActionButtons::run(VmAction action) {
    m_running.trigger([this, action] { return runAction(m_container, action, {m_name}, m_name); });
}

void VmActionButtons::refresh() {
    const std::set<InstanceStatus_Status> state{statusOf(m_info->get())};
    for (auto& [action, entry] : m_entries)
        entry->setEnabled(!m_running.running() && actionEnabled(action, state));
    setProperty("busy", m_running.running());
}

}  // namespace kestrovan
