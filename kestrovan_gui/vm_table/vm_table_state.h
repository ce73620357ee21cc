#pragma once

// The instances page's state and rules: the filters, the column chooser's choices, the
// selection, the column definitions whose widths outlive every build of the table, and
// the pure rules for the rows shown, their order, the totals and the select-all box.

#include "providers.h"
#include "vm_providers.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace kestrovan {

// One column of the instances table.
struct TableColumn {
    QString name;
    double width = 0;
    double minWidth = 0;
    // The width when the current resize drag began.
    double baseWidth = 0;
    bool sortable = false;
    // Listed by the column chooser (the first two columns cannot be hidden).
    bool inChooser = true;
};

inline const QString kCheckboxColumn = QStringLiteral("checkbox");
inline const QString kNameColumn = QStringLiteral("NAME");
inline const QString kStateColumn = QStringLiteral("STATE");
inline const QString kCpuColumn = QStringLiteral("CPU USAGE");
inline const QString kMemoryColumn = QStringLiteral("MEMORY USAGE");
inline const QString kDiskColumn = QStringLiteral("DISK USAGE");
inline const QString kImageColumn = QStringLiteral("IMAGE");
inline const QString kPrivateIpColumn = QStringLiteral("PRIVATE IP");
inline const QString kPublicIpColumn = QStringLiteral("PUBLIC IP");

// The nine column definitions, made once per container and shared by every table.
class TableColumns : public QObject {
public:
    TableColumns();
    std::vector<TableColumn>& all() { return m_columns; }
    TableColumn* find(const QString& name);

private:
    std::vector<TableColumn> m_columns;
};
TableColumns& tableColumnsProvider(ProviderContainer& container);

// The resize rule: the drag's offset from where the strip lay at the press, on top of
// the width the drag began with, never below the minimum.
double resizedWidth(const TableColumn& column, double dragOffset);

using HeaderChoices = std::vector<std::pair<QString, bool>>;
using HeaderChoicesCell = Cell<HeaderChoices>;

TextCell& searchNameProvider(ProviderContainer& container);
FlagCell& runningOnlyProvider(ProviderContainer& container);
// Every column name mapped to true at first, in the columns' order.
HeaderChoicesCell& enabledHeadersProvider(ProviderContainer& container);
void setHeaderEnabled(ProviderContainer& container, const QString& name, bool enabled);
// Emptied when a filter changes; names that leave the name set leave it. (The page
// empties it too when the page key changes.)
NameSetCell& selectedVmsProvider(ProviderContainer& container);
void toggleSelected(ProviderContainer& container, const QString& name, bool selected);

// The names of the columns shown, in the columns' order.
QStringList shownColumnNames(const std::vector<TableColumn>& columns, const HeaderChoices& choices);

// The rows after the running-only and the (case-sensitive) name filters.
VmInfos shownRows(const VmInfos& rows, bool runningOnly, const QString& search);
QStringList rowNames(const VmInfos& rows);

// The sort key of a sortable column: the name, or the status name ("RUNNING").
std::optional<QString> sortKey(const QString& column, const DetailedInfoItem& row);
// A stable ascending sort by the key's UTF-16 code units; descending is that order
// reversed whole. A column without a key leaves the order as given.
VmInfos sortedRows(VmInfos rows, const QString& column, bool ascending);

// The three-click header cycle: ascending, descending, none; another column starts
// ascending.
struct SortState {
    std::optional<int> index;
    bool ascending = false;
    bool operator==(const SortState&) const = default;
};
SortState pressedSort(SortState current, int pressed);

// The sums of the totals row as decimal texts; a text that is no decimal integer
// counts as 0.
struct UsageTotals {
    QString memoryUsed;
    QString memoryTotal;
    QString diskUsed;
    QString diskTotal;
};
UsageTotals usageTotals(const VmInfos& rows);

enum class SelectAllState { Unchecked, Checked, Mixed };
SelectAllState selectAllState(const std::set<QString>& selected, const QStringList& visible);
// A press from unchecked selects exactly the visible names; from checked or mixed it
// empties the selection.
std::set<QString> pressedSelectAll(SelectAllState state, const QStringList& visible);

}  // namespace kestrovan
