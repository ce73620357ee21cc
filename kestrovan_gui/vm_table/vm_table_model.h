#pragma once

// The rows and columns of the instances table: the instances that pass the two
// filters, in the order of the list or sorted by the pressed header, one column per
// shown column definition plus an empty filler column at the right, and the totals row
// last. Cells are drawn by VmTableDelegate from the roles below.

#include "providers.h"
#include "views/cpu_usages.h"
#include "vm_providers.h"
#include "vm_table/vm_table_state.h"

#include <QAbstractTableModel>

#include <map>
#include <memory>

namespace kestrovan {

class VmTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 50;

    explicit VmTableModel(ProviderContainer& container, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The shown columns' names; the filler column has none.
    const QStringList& columnNames() const { return m_columns; }
    QString columnName(int column) const { return m_columns.value(column); }
    TableColumn* columnDefinition(int column) const;
    const VmInfos& rows() const { return m_rows; }
    int dataRowCount() const { return int(m_rows.size()); }
    bool isTotalsRow(int row) const { return row == dataRowCount(); }
    const DetailedInfoItem& item(int row) const { return m_rows.at(std::size_t(row)); }
    const UsageTotals& totals() const { return m_totals; }
    bool launching(const QString& name) const;
    bool selected(const QString& name) const;
    QVector<double> cpuSamples(const QString& name) const;

    const SortState& sort() const { return m_sort; }
    // A press on the header of a shown column (sortable or not; only sortable ones
    // reach here from the view).
    void pressHeader(int column);

    // The names of the rows shown, for the select-all box.
    QStringList visibleNames() const { return rowNames(m_rows); }

Q_SIGNALS:
    void sortChanged();

private:
    void rebuild();
    void selectionChanged();
    void holdHistories();

    ProviderContainer& m_container;
    QStringList m_columns;
    VmInfos m_rows;
    UsageTotals m_totals;
    SortState m_sort;
    std::map<QString, std::shared_ptr<CpuUsagesCell>> m_histories;
};

}  // namespace kestrovan
