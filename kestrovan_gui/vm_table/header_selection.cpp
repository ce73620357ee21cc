/*
 * Builds the checkbox menu once from the table's columns and keeps it in step with the cell of
 * enabled headers. Toggling a box calls setHeaderEnabled; a change of the cell runs refresh, which
 * sets the boxes from it.
 */
#include "vm_table/header_selection.h"

#include "vm_table/vm_table_state.h"

#include <QCheckBox>
#include <QMenu>
#include <QWidgetAction>

namespace kestrovan {

HeaderSelection::HeaderSelection(ProviderContainer& container, QWidget* parent)
    : QToolButton(parent), m_container(container) {
    setObjectName(QStringLiteral("header-selection"));
    setText(QStringLiteral("Columns"));
    setIcon(QIcon(QStringLiteral(":/kestrovan/assets/settings.svg")));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setPopupMode(QToolButton::InstantPopup);
    setCursor(Qt::PointingHandCursor);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    setProperty("role", QStringLiteral("bordered"));
    setStyleSheet(
        QStringLiteral("QToolButton#header-selection { padding: 5px 10px; } "
                       "QToolButton#header-selection::menu-indicator { image: none; }"));
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("header-selection-menu"));
    m_menu->setStyleSheet(
        QStringLiteral("QMenu { background: white; border: 1px solid #D9D9D9; }"));
    for (const TableColumn& column : tableColumnsProvider(container).all()) {
        if (!column.inChooser) continue;
        auto* box = new QCheckBox(column.name);
        box->setObjectName(QStringLiteral("column-") + column.name);
        box->setStyleSheet(QStringLiteral("QCheckBox { padding: 6px 16px; }"));
        connect(box, &QCheckBox::toggled, this, [this, name = column.name](bool shown) {
            setHeaderEnabled(m_container, name, shown);
        });
        // The action takes ownership of the box, which was made without a parent. A checkbox
        // inside a widget action takes the click itself, where an ordinary menu action would close
        // the menu.
        auto* action = new QWidgetAction(m_menu);
        action->setDefaultWidget(box);
        m_menu->addAction(action);
        m_entries.append(box);
    }
    setMenu(m_menu);
    connect(&enabledHeadersProvider(container), &CellBase::changed, this,
            &HeaderSelection::refresh);
    // The boxes start unticked and the connection reports only later changes, so the present state
    // is read once here.
    refresh();
}

QCheckBox* HeaderSelection::entry(const QString& column) const {
    for (QCheckBox* box : m_entries)
        if (box->text() == column) return box;
    return nullptr;
}

void HeaderSelection::refresh() {
    // Names without a box, such as the columns left out of the chooser, are passed over.
    for (const auto& [name, shown] : enabledHeadersProvider(m_container).get())
        if (QCheckBox* box = entry(name)) {
            // Without the blocker, setChecked would emit toggled and write back to the headers
            // while their change is still being handled.
            const QSignalBlocker quiet(box);
            box->setChecked(shown);
        }
}

}  // namespace kestrovan
