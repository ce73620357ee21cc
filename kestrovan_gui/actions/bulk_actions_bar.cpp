#include "actions/bulk_actions_bar.h"

#include "actions/delete_instance_dialog.h"
#include "shell/theme.h"
#include "uncaught_errors.h"
#include "vm_providers.h"
#include "vm_table/vm_table_state.h"

#include <QHBoxLayout>
#include <QPointer>

namespace kestrovan {

namespace {
constexpr int kButtonGap = 8;
}

BulkActionsBar::BulkActionsBar(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("bulk-actions-bar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kButtonGap);
    for (VmAction action : offeredActions()) {
        auto* button = new QPushButton(actionTexts(action).label, this);
        button->setObjectName(QStringLiteral("bulk-") + actionTexts(action).label.toLower());
        button->setCursor(Qt::PointingHandCursor);
        button->setProperty("role", action == VmAction::Delete ? QStringLiteral("danger")
                                                               : QStringLiteral("bordered"));
        connect(button, &QPushButton::clicked, this, [this, action] { run(action); });
        row->addWidget(button);
        m_buttons.emplace(action, button);
    }
    row->addStretch(1);
    connect(&selectedVmsProvider(m_container), &CellBase::changed, this, &BulkActionsBar::refresh);
    connect(&vmStatusesProvider(m_container), &CellBase::changed, this, &BulkActionsBar::refresh);
    connect(&m_running, &async::ExclusiveAction::runningChanged, this, &BulkActionsBar::refresh);
    refresh();
}

void BulkActionsBar::refresh() {
    const auto& statuses = vmStatusesProvider(m_container).get();
    std::set<InstanceStatus_Status> states;
    for (const QString& name : selectedVmsProvider(m_container).get()) {
        const auto found = statuses.find(name);
        if (found != statuses.end()) states.insert(found->second);
    }
    for (auto& [action, button] : m_buttons) {
        button->setEnabled(!m_running.running() && actionEnabled(action, states));
        button->setProperty("busy", m_running.running());
    }
}

void BulkActionsBar::run(VmAction action) {
    const std::set<QString>& selected = selectedVmsProvider(m_container).get();
    const QStringList names(selected.begin(), selected.end());
    const QString target = bulkTargetText(names);
    const auto start = [container = &m_container, action, names, target] {
        return runAction(*container, action, names, target);
    };
    if (action != VmAction::Delete) {
        m_running.trigger(start);
        return;
    }
    // The question may outlive this page; the user's answer counts all the same.
    DeleteInstanceDialog::ask(
        [self = QPointer(this), start] {
            if (self)
                self->m_running.trigger(start);
            else
                startDetached(start());
        },
        names.size() > 1, this);
}

}  // namespace kestrovan
