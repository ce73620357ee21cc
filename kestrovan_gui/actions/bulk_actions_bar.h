#pragma once

// The row of Start, Stop, Suspend and Delete above the instances table, acting on the
// whole selection: a button is enabled when a selected instance's state allows its
// action; each press is one daemon call with every selected name (Delete asks first).
// An instance an action runs on takes no other action until the poll shows its outcome:
// it counts as not selected meanwhile, while the other selected instances stay usable.

#include "actions/vm_actions.h"
#include "providers.h"

#include <QPushButton>
#include <QWidget>

#include <map>

namespace kestrovan {

class BulkActionsBar : public QWidget {
    Q_OBJECT

public:
    explicit BulkActionsBar(ProviderContainer& container, QWidget* parent = nullptr);

    QPushButton* button(VmAction action) const { return m_buttons.at(action); }

private:
    // The selected instances that no action runs on.
    QStringList targets() const;
    void refresh();
    void run(VmAction action);

    ProviderContainer& m_container;
    std::map<VmAction, QPushButton*> m_buttons;
};

}  // namespace kestrovan
