#pragma once

// The instances page ("vms"): the populated page `Vms` while the instance list has an
// entry, else the empty state `NoVms` that leads to the catalogue. `Vms` is built
// afresh after a time without instances, so its sort starts unsorted; the filters,
// the column choices and widths live in the container and outlast it.

#include "providers.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

class QLabel;
class QStackedLayout;

namespace kestrovan {

class BulkActionsBar;
class HeaderSelection;
class LinkLabel;
class SidebarState;
class SwitchButton;
class VmTableModel;
class VmTableView;

// The search field: every change stores its whole text, untrimmed.
class SearchBox : public QLineEdit {
    Q_OBJECT
public:
    explicit SearchBox(ProviderContainer& container, QWidget* parent = nullptr);
};

class Vms : public QWidget {
    Q_OBJECT

public:
    Vms(ProviderContainer& container, SidebarState& sidebar, QWidget* parent = nullptr);

    VmTableModel* model() const { return m_model; }
    VmTableView* table() const { return m_table; }
    SwitchButton* runningOnly() const { return m_runningOnly; }
    SearchBox* search() const { return m_search; }
    HeaderSelection* columns() const { return m_columns; }
    BulkActionsBar* bulkBar() const { return m_bulkBar; }

private:
    void fitTable();

    VmTableModel* m_model = nullptr;
    VmTableView* m_table = nullptr;
    SwitchButton* m_runningOnly = nullptr;
    SearchBox* m_search = nullptr;
    HeaderSelection* m_columns = nullptr;
    BulkActionsBar* m_bulkBar = nullptr;
};

class NoVms : public QWidget {
    Q_OBJECT

public:
    NoVms(ProviderContainer& container, SidebarState& sidebar, QWidget* parent = nullptr);
    // The line with the link to the catalogue.
    LinkLabel* catalogueLine() const { return m_line; }

private:
    LinkLabel* m_line = nullptr;
};

class VmTableScreen : public QWidget {
    Q_OBJECT

public:
    VmTableScreen(ProviderContainer& container, SidebarState& sidebar, QWidget* parent = nullptr);

    // The populated page while there are instances, else nothing.
    Vms* vms() const { return m_vms; }
    NoVms* noVms() const { return m_noVms; }

private:
    void listChanged();

    ProviderContainer& m_container;
    SidebarState& m_sidebar;
    QStackedLayout* m_stack = nullptr;
    NoVms* m_noVms = nullptr;
    QPointer<Vms> m_vms;
};

}  // namespace kestrovan
