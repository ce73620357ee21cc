#pragma once

// The "Actions" menu of an instance page: Start, Stop, Suspend and Delete for that one
// instance, each enabled while the instance's state (followed poll by poll) allows it.
// Choosing an entry closes the menu and runs the action (Delete asks first). One action
// runs at a time: every entry is disabled until the daemon has answered it.

#include "actions/vm_actions.h"
#include "common/exclusive_action.h"
#include "providers.h"
#include "vm_providers.h"

#include <QToolButton>

#include <map>
#include <memory>

class QMenu;

namespace kestrovan {

class VmActionButtons : public QToolButton {
    Q_OBJECT

public:
    VmActionButtons(ProviderContainer& container, const QString& name, QWidget* parent = nullptr);

    QMenu* actionsMenu() const { return m_menu; }
    QAction* entry(VmAction action) const { return m_entries.at(action); }

    // The action running from this menu, if any: one at a time.
    const async::ExclusiveAction& running() const { return m_running; }

private:
    void refresh();
    void run(VmAction action);

    ProviderContainer& m_container;
    QString m_name;
    std::shared_ptr<VmInfoCell> m_info;
    QMenu* m_menu = nullptr;
    std::map<VmAction, QAction*> m_entries;
    async::ExclusiveAction m_running{QStringLiteral("instance action")};
};

}  // namespace kestrovan
