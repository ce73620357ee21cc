#pragma once

// The "Actions" menu of an instance page: Start, Stop, Suspend and Delete for that one
// instance, each enabled while the instance's state (followed poll by poll) allows it.
// Choosing an entry closes the menu and runs the action (Delete asks first). While an
// action runs on the instance, from here or elsewhere, every entry is disabled until the
// poll shows its outcome.

#include "actions/vm_actions.h"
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

private:
    void refresh();
    static void run(ProviderContainer& container, VmAction action, const QString& name);

    ProviderContainer& m_container;
    QString m_name;
    std::shared_ptr<VmInfoCell> m_info;
    QMenu* m_menu = nullptr;
    std::map<VmAction, QAction*> m_entries;
};

}  // namespace kestrovan
