#pragma once

// The instances table: a pinned header row whose sortable headers cycle ascending,
// descending, none; a resize strip at the right edge of every column that widens or
// narrows it by dragging (never below its minimum; the width is kept in the shared
// column definitions); the select-all box in the first header; rows 50 pixels high;
// an empty filler column taking the width that is left.

#include "controls/link_pointer.h"
#include "extensions.h"
#include "providers.h"

#include <QHeaderView>
#include <QTableView>

namespace kestrovan {

class VmTableModel;
class VmTableView;

class VmTableHeader : public QHeaderView {
    Q_OBJECT

public:
    static constexpr int kStripWidth = 10;

    VmTableHeader(VmTableView& table, VmTableModel& model, ProviderContainer& container);

    // The resize strip of a shown column, in header coordinates.
    QRect stripRect(int column) const;
    // The select-all box, in header coordinates.
    QRect selectAllRect() const;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int stripAt(QPoint at) const;
    void setHovering(bool hovering);

    VmTableView& m_table;
    VmTableModel& m_model;
    ProviderContainer& m_container;
    int m_dragColumn = -1;
    int m_stripLeft = 0;
    bool m_hovering = false;
};

class VmTableView : public QTableView {
    Q_OBJECT

public:
    // The pointer over a name's text makes it the hovered link, with the hand pointer.
    VmTableView(ProviderContainer& container, VmTableModel& model,
                std::shared_ptr<HoveredLinkCell> hoveredLink, QWidget* parent = nullptr);

    VmTableHeader* tableHeader() const { return m_header; }
    // The height that shows every row: header, rows and totals, 50 pixels each.
    int fullHeight() const;
    // Applies the column definitions' widths.
    void applyWidths();
    // The resize pointer over the whole table while a strip is hovered or dragged.
    void setResizeHover(int change);
    int resizeHover() const { return m_resizeHover; }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // The name link under the viewport point `at`, if any.
    std::optional<Span> nameLinkAt(QPoint at) const;

    VmTableModel& m_model;
    LinkPointer* m_linkPointer;
    VmTableHeader* m_header = nullptr;
    int m_resizeHover = 0;
};

}  // namespace kestrovan
