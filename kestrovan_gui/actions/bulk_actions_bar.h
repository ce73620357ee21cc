#pragma once

// The row of Start, Stop, Suspend and Delete above the instances table, acting on the
// whole selection: a button is enabled when a selected instance's state allows its
// action; each press is one daemon call with every selected name (Delete asks first).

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
    void refresh();
    void run(VmAction action);

    ProviderContainer& m_container;
    std::map<VmAction, QPushButton*> m_buttons;
};

}  // namespace kestrovan
