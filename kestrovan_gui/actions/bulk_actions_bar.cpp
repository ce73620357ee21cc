/*
 * Builds a button for each offered action and runs the pressed one on the selected instances that
 * nothing is pending on. The selection, the statuses and the pending set all lead to refresh(),
 * which works out the enabled and busy states anew from targets(). run() asks targets() again at
 * the press and hands those names, as a fixed list, to the pending set's trigger(), at once or
 * after the delete question.
 */
#include "actions/bulk_actions_bar.h"

#include "actions/delete_instance_dialog.h"
#include "pending_changes.h"
#include "vm_providers.h"
#include "vm_table/vm_table_state.h"

#include <QHBoxLayout>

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
    connect(&pendingInstancesProvider(m_container), &CellBase::changed, this,
            &BulkActionsBar::refresh);
    refresh();
}

QStringList BulkActionsBar::targets() const {
    const PendingChanges& pending = pendingInstancesProvider(m_container);
    QStringList names;
    for (const QString& name : selectedVmsProvider(m_container).get())
        if (!pending.holds(name)) names.append(name);
    return names;
}

void BulkActionsBar::refresh() {
    const auto& statuses = vmStatusesProvider(m_container).get();
    const QStringList names = targets();
    std::set<InstanceStatus_Status> states;
    for (const QString& name : names) {
        // A selected name without a status adds no state to the set, so the buttons follow the
        // names that have one.
        const auto found = statuses.find(name);
        if (found != statuses.end()) states.insert(found->second);
    }
    // Fewer targets than selected names means that some are pending. With three selected and one
    // held, targets() gives two, and 2 < 3 marks the buttons busy while their enabled state
    // follows the other two.
    const bool busy = names.size() < qsizetype(selectedVmsProvider(m_container).get().size());
    for (auto& [action, button] : m_buttons) {
        button->setEnabled(actionEnabled(action, states));
        button->setProperty("busy", busy);
    }
}

void BulkActionsBar::run(VmAction action) {
    const QStringList names = targets();
    if (names.isEmpty()) return;
    const QString target = bulkTargetText(names);
    // The question may outlive this page; the user's answer counts all the same, unless
    // another action took one of its instances meanwhile.
    const auto start = [container = &m_container, action, names, target] {
        // Nothing in here uses `this`, as the bar may be gone when the answer comes. The container
        // is held by address and has to outlive the question.
        pendingInstancesProvider(*container).trigger(names, [container, action, names, target] {
            return runAction(*container, action, names, target);
        });
    };
    if (action != VmAction::Delete) {
        start();
        return;
    }
    DeleteInstanceDialog::ask(start, names.size() > 1, this);
}

}  // namespace kestrovan
