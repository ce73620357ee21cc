/*
 * Holds the instances page's shared state in container cells and the rules that turn it into what
 * the table shows. The provider functions hand out the cells; the selection's cell also listens to
 * the filters and the name set and prunes itself. The remaining functions work on plain values:
 * VmTableModel runs rows through the filter, then the sort, then the totals, and the header uses
 * the select-all and resize rules. Changes to a cell's value are made on a copy and stored with
 * set().
 */
#include "vm_table/vm_table_state.h"

#include <algorithm>
#include <iterator>

namespace kestrovan {

// The order of this list is the order of the columns on screen, since shownColumnNames() walks it.
// Name and state are the two sortable columns, and they are also the two for which sortKey() has a
// key; a new sortable column needs an entry there too.
TableColumns::TableColumns() {
    struct Definition {
        const QString& name;
        double width;
        double minWidth;
        bool sortable;
        bool inChooser;
    };
    const Definition definitions[] = {
        {kCheckboxColumn, 50, 50, false, false},  {kNameColumn, 115, 70, true, false},
        {kStateColumn, 110, 70, true, true},      {kCpuColumn, 130, 100, false, true},
        {kMemoryColumn, 140, 130, false, true},   {kDiskColumn, 130, 100, false, true},
        {kImageColumn, 140, 70, false, true},     {kPrivateIpColumn, 140, 100, false, true},
        {kPublicIpColumn, 140, 100, false, true},
    };
    for (const Definition& definition : definitions)
        m_columns.push_back({definition.name, definition.width, definition.minWidth,
                             definition.width, definition.sortable, definition.inChooser});
}

// The result points into the vector, so callers can change a width in place. Adding or removing
// columns would leave such a pointer dangling.
TableColumn* TableColumns::find(const QString& name) {
    const auto found = std::find_if(m_columns.begin(), m_columns.end(),
                                    [&](const TableColumn& column) { return column.name == name; });
    return found == m_columns.end() ? nullptr : &*found;
}

TableColumns& tableColumnsProvider(ProviderContainer& container) {
    return container.kept<TableColumns>(QStringLiteral("tableColumnsProvider"),
                                        [] { return std::make_unique<TableColumns>(); });
}

// With a base width of 140 and a minimum of 70, an offset of 30 gives 170, and one of -100 gives
// 40, raised to 70. Only baseWidth is added to, so repeated moves within one drag do not pile up.
double resizedWidth(const TableColumn& column, double dragOffset) {
    return std::max(column.minWidth, column.baseWidth + dragOffset);
}

TextCell& searchNameProvider(ProviderContainer& container) {
    return container.kept<TextCell>(QStringLiteral("searchNameProvider"),
                                    [] { return std::make_unique<TextCell>(); });
}

FlagCell& runningOnlyProvider(ProviderContainer& container) {
    return container.kept<FlagCell>(QStringLiteral("runningOnlyProvider"),
                                    [] { return std::make_unique<FlagCell>(false); });
}

HeaderChoicesCell& enabledHeadersProvider(ProviderContainer& container) {
    return container.kept<HeaderChoicesCell>(QStringLiteral("enabledHeadersProvider"), [&] {
        HeaderChoices choices;
        for (const TableColumn& column : tableColumnsProvider(container).all())
            choices.emplace_back(column.name, true);
        return std::make_unique<HeaderChoicesCell>(std::move(choices));
    });
}

// A name that is not among the choices changes nothing, though the same value is still stored.
void setHeaderEnabled(ProviderContainer& container, const QString& name, bool enabled) {
    HeaderChoicesCell& cell = enabledHeadersProvider(container);
    HeaderChoices next = cell.get();
    for (auto& [column, shown] : next)
        if (column == name) shown = enabled;
    cell.set(std::move(next));
}

// The connections are made together with the cell and use it as their context, so they end when it
// is destroyed. The lambdas take the raw pointer because the unique_ptr is moved out on return,
// while the cell itself stays where it is.
NameSetCell& selectedVmsProvider(ProviderContainer& container) {
    return container.kept<NameSetCell>(QStringLiteral("selectedVmsProvider"), [&] {
        auto cell = std::make_unique<NameSetCell>();
        NameSetCell* selected = cell.get();
        // A new filter may hide selected rows; clearing keeps them from staying selected out of
        // sight.
        auto clear = [selected] { selected->set({}); };
        QObject::connect(&searchNameProvider(container), &CellBase::changed, selected, clear);
        QObject::connect(&runningOnlyProvider(container), &CellBase::changed, selected, clear);
        NameSetCell& names = vmNamesProvider(container);
        QObject::connect(&names, &CellBase::changed, selected, [selected, &names] {
            std::set<QString> kept;
            // Both sets are ordered the same way, as set_intersection requires. With a and b
            // selected and the names now b and c, only b is kept. The result is built apart
            // because the current selection is being read meanwhile.
            std::set_intersection(selected->get().begin(), selected->get().end(),
                                  names.get().begin(), names.get().end(),
                                  std::inserter(kept, kept.end()));
            selected->set(std::move(kept));
        });
        return cell;
    });
}

// Safe to repeat: selecting a selected name or clearing an absent one leaves the set as it was.
void toggleSelected(ProviderContainer& container, const QString& name, bool selected) {
    NameSetCell& cell = selectedVmsProvider(container);
    std::set<QString> next = cell.get();
    if (selected)
        next.insert(name);
    else
        next.erase(name);
    cell.set(std::move(next));
}

QStringList shownColumnNames(const std::vector<TableColumn>& columns,
                             const HeaderChoices& choices) {
    QStringList names;
    for (const TableColumn& column : columns) {
        const auto choice = std::find_if(choices.begin(), choices.end(), [&](const auto& entry) {
            return entry.first == column.name;
        });
        // A column without an entry in the choices counts as hidden.
        if (choice != choices.end() && choice->second) names.append(column.name);
    }
    return names;
}

VmInfos shownRows(const VmInfos& rows, bool runningOnly, const QString& search) {
    VmInfos shown;
    for (const DetailedInfoItem& row : rows) {
        if (runningOnly && statusOf(row) != InstanceStatus_Status_RUNNING) continue;
        // The search text is matched as it stands, anywhere in the name, so spaces typed around it
        // count.
        if (!QString::fromStdString(row.name()).contains(search, Qt::CaseSensitive)) continue;
        shown.push_back(row);
    }
    return shown;
}

QStringList rowNames(const VmInfos& rows) {
    QStringList names;
    for (const DetailedInfoItem& row : rows) names.append(QString::fromStdString(row.name()));
    return names;
}

std::optional<QString> sortKey(const QString& column, const DetailedInfoItem& row) {
    if (column == kNameColumn) return QString::fromStdString(row.name());
    if (column == kStateColumn)
        return QString::fromStdString(InstanceStatus_Status_Name(statusOf(row)));
    return std::nullopt;
}

VmInfos sortedRows(VmInfos rows, const QString& column, bool ascending) {
    // Whether a key exists depends on the column alone, so testing the first row vouches for the
    // rest, and the comparison can dereference both keys.
    if (rows.empty() || !sortKey(column, rows.front())) return rows;
    std::stable_sort(
        rows.begin(), rows.end(), [&](const DetailedInfoItem& a, const DetailedInfoItem& b) {
            return QString::compare(*sortKey(column, a), *sortKey(column, b), Qt::CaseSensitive) <
                   0;
        });
    // Reversing turns ties round as well: two rows a and b with the same status come out as b, a.
    if (!ascending) std::reverse(rows.begin(), rows.end());
    return rows;
}

// Repeated presses on column 1 give {1, ascending}, {1, descending}, then no sort. An empty index
// equals no column, so a first press falls through to ascending.
SortState pressedSort(SortState current, int pressed) {
    if (current.index == pressed) {
        if (current.ascending) return {pressed, false};
        return {std::nullopt, false};
    }
    return {pressed, true};
}

// The model passes the rows left after filtering, so the totals cover the rows shown. Texts
// "2048", "" and "1024" add up to 3072, since the empty one fails to parse and is passed over.
UsageTotals usageTotals(const VmInfos& rows) {
    qint64 memoryUsed = 0, memoryTotal = 0, diskUsed = 0, diskTotal = 0;
    auto add = [](qint64& sum, const std::string& text) {
        bool read = false;
        const qint64 value = QString::fromStdString(text).toLongLong(&read);
        if (read) sum += value;
    };
    for (const DetailedInfoItem& row : rows) {
        add(memoryUsed, row.instance_info().memory_usage());
        add(memoryTotal, row.memory_total());
        add(diskUsed, row.instance_info().disk_usage());
        add(diskTotal, row.disk_total());
    }
    return {QString::number(memoryUsed), QString::number(memoryTotal), QString::number(diskUsed),
            QString::number(diskTotal)};
}

SelectAllState selectAllState(const std::set<QString>& selected, const QStringList& visible) {
    // Tested first because all_of is true for an empty list and would report Checked with nothing
    // selected. With a and b visible, selecting a alone gives Mixed, and both give Checked.
    if (selected.empty()) return SelectAllState::Unchecked;
    const bool all = std::all_of(visible.begin(), visible.end(),
                                 [&](const QString& name) { return selected.count(name) > 0; });
    return all ? SelectAllState::Checked : SelectAllState::Mixed;
}

std::set<QString> pressedSelectAll(SelectAllState state, const QStringList& visible) {
    if (state == SelectAllState::Unchecked) return {visible.begin(), visible.end()};
    return {};
}

}  // namespace kestrovan
