#pragma once

// The row of Start, Stop, Suspend and Delete above the instances table, acting on the
// whole selection: a button is enabled when a selected instance's state allows its
// action; each press is one daemon call with every selected name (Delete asks first).
// One action runs at a time: the buttons are disabled until the daemon has answered it.

#include "actions/vm_actions.h"
#include "common/exclusive_action.h"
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

    const async::ExclusiveAction& running() const { return m_running; }

private:
    void refresh();
    void run(VmAction action);

    ProviderContainer& m_container;
    std::map<VmAction, QPushButton*> m_buttons;
    async::ExclusiveAction m_running{QStringLiteral("bulk instance action")};
};

}  // namespace kestrovan
