#pragma once

// Draws every cell of the instances table from its column: the row's checkbox, the
// name as a link, the state, the CPU sparkline, the usage bars, the image, the
// addresses with their menu button, and the totals row. Presses on the checkbox, the
// link and the address button reach the handlers given.

#include "extensions.h"

#include <QColor>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>

namespace kestrovan {

class VmTableModel;

class VmTableDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kMargin = 10;
    // The grey of the table's lines: under each row and the header, the header's resize
    // marks.
    static inline const QColor kLineColour{0xD9, 0xD9, 0xD9};

    struct Handlers {
        std::function<void(const QString& name, bool selected)> toggleSelected;
        std::function<void(const QString& name)> openInstance;
    };

    // Names are drawn as links that show hovered while `hoveredLink` holds their span.
    VmTableDelegate(const VmTableModel& model, std::shared_ptr<const HoveredLinkCell> hoveredLink,
                    Handlers handlers, QObject* parent = nullptr);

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
    // The span of an instance's name link, as the hovered link holds it.
    static Span nameSpan(const QString& name);
    // The name link as drawn: blue and underlined while it is the hovered link.
    static Span nameLink(const QString& name, const std::optional<Span>& hoveredLink);
    // The part of a name cell that is the link: the name's text, cut at the cell's margin.
    static QRect nameLinkRect(const QRect& cell, const QString& name, const QFont& font);

private:
    QRect content(const QRect& cell) const;

    const VmTableModel& m_model;
    std::shared_ptr<const HoveredLinkCell> m_hoveredLink;
    Handlers m_handlers;
};

}  // namespace kestrovan
