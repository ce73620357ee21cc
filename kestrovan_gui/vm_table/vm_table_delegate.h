#pragma once

// Draws every cell of the instances table from its column: the row's checkbox, the
// name as a link, the state, the CPU sparkline, the usage bars, the image, the
// addresses with their menu button, and the totals row. Presses on the checkbox, the
// link and the address button reach the handlers given.

#include <QStyledItemDelegate>

#include <functional>

namespace kestrovan {

class VmTableModel;

class VmTableDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kMargin = 10;

    struct Handlers {
        std::function<void(const QString& name, bool selected)> toggleSelected;
        std::function<void(const QString& name)> openInstance;
    };

    VmTableDelegate(const VmTableModel& model, Handlers handlers, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Where a row's checkbox is drawn in its cell.
    static QRect checkboxRect(const QRect& cell);
    // The addresses a column shows for a row: the first for PRIVATE IP, the rest for
    // PUBLIC IP.
    static QStringList columnAddresses(const QString& column, const QStringList& ipv4);

private:
    QRect content(const QRect& cell) const;

    const VmTableModel& m_model;
    Handlers m_handlers;
};

}  // namespace kestrovan
