/*
 * Turns the container's instance list into the rows and columns a Qt view reads. A change in the
 * list, a filter, the chosen headers or the launching set runs rebuild(), which filters, sorts,
 * sums the totals and swaps the result in between the model's signals. Selection changes take a
 * shorter path, since they alter neither rows nor columns. Read methods answer from what rebuild()
 * stored or ask the container at the moment of the call.
 */
#include "vm_table/vm_table_model.h"

#include <QFont>

namespace kestrovan {

VmTableModel::VmTableModel(ProviderContainer& container, QObject* parent)
    : QAbstractTableModel(parent), m_container(container) {
    // rebuild() does not read the launching set; it is listed so that a change there still ends in
    // a signal that makes views fetch the cells again.
    for (CellBase* cell : std::initializer_list<CellBase*>{
             &vmInfosProvider(container), &runningOnlyProvider(container),
             &searchNameProvider(container), &enabledHeadersProvider(container),
             &launchingVmsProvider(container)})
        connect(cell, &CellBase::changed, this, &VmTableModel::rebuild);
    connect(&selectedVmsProvider(container), &CellBase::changed, this,
            &VmTableModel::selectionChanged);
    rebuild();
}

int VmTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : dataRowCount() + 1;
}

int VmTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size()) + 1;
}

TableColumn* VmTableModel::columnDefinition(int column) const {
    // The filler column sits at m_columns.size(), so it gets null here, as does the -1 Qt returns
    // for a point outside the columns.
    if (column < 0 || column >= m_columns.size()) return nullptr;
    return tableColumnsProvider(m_container).find(m_columns[column]);
}

bool VmTableModel::launching(const QString& name) const {
    return launchPlaceholderOf(launchingVmsProvider(m_container).get(), name) != nullptr;
}

bool VmTableModel::selected(const QString& name) const {
    return selectedVmsProvider(m_container).get().count(name) > 0;
}

QVector<double> VmTableModel::cpuSamples(const QString& name) const {
    const auto found = m_histories.find(name);
    return found == m_histories.end() ? QVector<double>() : found->second->get();
}

QVariant VmTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    const QString column = columnName(index.column());
    // Tested before item(), whose at() would throw for the totals row: its number is one past the
    // last data row.
    if (isTotalsRow(index.row()))
        return column == kNameColumn ? QStringLiteral("Total") : QVariant();
    const DetailedInfoItem& row = item(index.row());
    if (column == kNameColumn) return QString::fromStdString(row.name());
    if (column == kImageColumn) {
        const QString release = QString::fromStdString(row.instance_info().current_release());
        return release.trimmed().isEmpty() ? QStringLiteral("-") : release;
    }
    return {};
}

QVariant VmTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole && section > 0 && section < m_columns.size())
        return m_columns[section];
    if (role == Qt::FontRole) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    return {};
}

// sortChanged is needed beside the model's own signals: with a single row the order cannot change,
// so rebuild() reports only changed data.
void VmTableModel::pressHeader(int column) {
    m_sort = pressedSort(m_sort, column);
    rebuild();
    Q_EMIT sortChanged();
}

void VmTableModel::rebuild() {
    TableColumns& columns = tableColumnsProvider(m_container);
    const QStringList nextColumns =
        shownColumnNames(columns.all(), enabledHeadersProvider(m_container).get());
    VmInfos next =
        shownRows(vmInfosProvider(m_container).get(), runningOnlyProvider(m_container).get(),
                  searchNameProvider(m_container).get());
    // The sort follows its column when columns are hidden or shown, and ends with it: held
    // as a bare position it would mark the column that takes the hidden one's place.
    if (m_sort.index && nextColumns != m_columns) {
        // m_columns still holds the old names here. With STATE sorted at position 2, hiding it
        // gives -1 and clears the sort, while hiding CPU USAGE leaves it at 2.
        const qsizetype moved = nextColumns.indexOf(m_columns.value(*m_sort.index));
        m_sort = moved < 0 ? SortState{} : SortState{int(moved), m_sort.ascending};
    }
    if (m_sort.index && *m_sort.index < nextColumns.size())
        next = sortedRows(std::move(next), nextColumns[*m_sort.index], m_sort.ascending);
    // The same columns and the same names in the same order mean that only values changed, which
    // spares the view a reset and the width and height work tied to it.
    const bool sameShape = nextColumns == m_columns && rowNames(next) == rowNames(m_rows);
    if (!sameShape) beginResetModel();
    m_columns = nextColumns;
    m_rows = std::move(next);
    m_totals = usageTotals(m_rows);
    // Done before the closing signal, because views may ask for samples while they handle it.
    holdHistories();
    if (!sameShape) {
        endResetModel();
    } else if (rowCount() > 0) {
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
}

void VmTableModel::selectionChanged() {
    if (rowCount() > 0) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0));
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, 0);
}

// Cells of rows that stay are carried over, and the provider is asked only for new names.
// Replacing the old map then drops the model's hold on the rest, or on all of them while the CPU
// column is hidden.
void VmTableModel::holdHistories() {
    std::map<QString, std::shared_ptr<CpuUsagesCell>> held;
    if (m_columns.contains(kCpuColumn))
        for (const QString& name : rowNames(m_rows)) {
            const auto found = m_histories.find(name);
            held.emplace(name, found != m_histories.end() ? found->second
                                                          : cpuUsagesProvider(m_container, name));
        }
    m_histories = std::move(held);
}

}  // namespace kestrovan
