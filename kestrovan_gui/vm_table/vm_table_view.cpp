/*
 * Shows the model as a table with a header that draws itself and handles its own sorting,
 * select-all and column resizing. The header turns a press into one of those three actions and
 * writes dragged widths into the shared column definitions, from which applyWidths() restores them
 * after a model reset. The view finds the name link under the pointer and passes it to
 * LinkPointer. Header and view share a resize-hover count that decides the split cursor, so each
 * +1 needs its matching -1.
 */
#include "vm_table/vm_table_view.h"

#include "vm_table/vm_table_delegate.h"
#include "vm_table/vm_table_model.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionButton>

namespace kestrovan {

VmTableHeader::VmTableHeader(VmTableView& table, VmTableModel& model, ProviderContainer& container)
    : QHeaderView(Qt::Horizontal, &table), m_table(table), m_model(model), m_container(container) {
    setObjectName(QStringLiteral("vm-table-header"));
    // Qt's own resizing and clicking are turned off because the mouse handlers below do both. The
    // stretched last section is the model's filler column, which takes the width the others leave.
    setSectionResizeMode(QHeaderView::Fixed);
    setStretchLastSection(true);
    setSectionsClickable(false);
    setHighlightSections(false);
    setMouseTracking(true);
    setFixedHeight(VmTableModel::kRowHeight);
    // Lower than the smallest minimum in the column definitions, 50, so resizedWidth() sets the
    // limit and not Qt.
    setMinimumSectionSize(10);
}

// The grab area lies inside the column's right edge and follows horizontal scrolling. The filler
// has no definition and gets an empty rectangle, which contains no point, so it cannot be dragged.
QRect VmTableHeader::stripRect(int column) const {
    if (!m_model.columnDefinition(column)) return {};
    const int right = sectionViewportPosition(column) + sectionSize(column);
    return {right - kStripWidth, 0, kStripWidth, height()};
}

QRect VmTableHeader::selectAllRect() const {
    if (m_model.columnName(0) != kCheckboxColumn) return {};
    return {sectionViewportPosition(0) + 10, height() / 2 - 8, 16, 16};
}

int VmTableHeader::stripAt(QPoint at) const {
    for (int column = 0; column < m_model.columnNames().size(); ++column)
        if (stripRect(column).contains(at)) return column;
    return -1;
}

// Reports only real changes, so that many moves over a strip add one to the view's count and
// leaving takes one away.
void VmTableHeader::setHovering(bool hovering) {
    if (hovering == m_hovering) return;
    m_hovering = hovering;
    m_table.setResizeHover(hovering ? 1 : -1);
}

void VmTableHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    painter->save();
    painter->fillRect(rect, Qt::white);
    painter->setPen(VmTableDelegate::kLineColour);
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    const QString name = m_model.columnName(logicalIndex);
    const TableColumn* definition = m_model.columnDefinition(logicalIndex);
    if (!definition) {
        painter->restore();
        return;
    }
    if (name == kCheckboxColumn) {
        QStyleOptionButton box;
        // selectAllRect() is in viewport coordinates; the shift carries the box over to wherever
        // this section is being painted.
        box.rect = selectAllRect().translated(rect.left() - sectionViewportPosition(0), 0);
        box.state = QStyle::State_Enabled;
        switch (selectAllState(selectedVmsProvider(m_container).get(), m_model.visibleNames())) {
            case SelectAllState::Unchecked:
                box.state |= QStyle::State_Off;
                break;
            case SelectAllState::Checked:
                box.state |= QStyle::State_On;
                break;
            case SelectAllState::Mixed:
                box.state |= QStyle::State_NoChange;
                break;
        }
        style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, this);
    } else {
        QFont bold = font();
        bold.setBold(true);
        painter->setFont(bold);
        painter->setPen(Qt::black);
        // Room for the arrow only on the sorted column.
        const int arrowRoom = m_model.sort().index == logicalIndex ? 16 : 0;
        const QRect textRect = rect.adjusted(10, 0, -kStripWidth / 2 - arrowRoom, 0);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(bold).elidedText(name, Qt::ElideRight, textRect.width()));
    }
    const SortState& sort = m_model.sort();
    if (sort.index == logicalIndex) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(Qt::black, 1.5));
        const QPointF tip(rect.right() - kStripWidth - 8, rect.center().y());
        // The arrow's head lies at 5 * direction from the centre, and y grows downwards. Ascending
        // gives -5, a head at the top with its wings at -1; descending gives 5 and points down.
        const double direction = sort.ascending ? -1 : 1;
        painter->drawLine(tip + QPointF(0, -5 * direction), tip + QPointF(0, 5 * direction));
        painter->drawLine(tip + QPointF(0, 5 * direction), tip + QPointF(-4, 1 * direction));
        painter->drawLine(tip + QPointF(0, 5 * direction), tip + QPointF(4, 1 * direction));
    }
    painter->setPen(VmTableDelegate::kLineColour);
    const int stripLine = rect.right() - kStripWidth / 2;
    painter->drawLine(stripLine, rect.top() + 10, stripLine, rect.bottom() - 10);
    painter->restore();
}

// Strips are tried before anything else, so grabbing the edge of a sortable column resizes it
// without sorting.
void VmTableHeader::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QHeaderView::mousePressEvent(event);
    const QPoint at = event->position().toPoint();
    const int strip = stripAt(at);
    if (strip >= 0) {
        // Not null here: stripAt() returns only columns whose strip is not empty, and that takes a
        // definition.
        TableColumn* definition = m_model.columnDefinition(strip);
        definition->baseWidth = definition->width;
        m_dragColumn = strip;
        // The drag measures from the strip's left edge as it lay at the press, so the
        // column also takes the offset at which the strip was grabbed.
        m_stripLeft = stripRect(strip).left();
        m_table.setResizeHover(1);
        return;
    }
    const int column = logicalIndexAt(at);
    const TableColumn* definition = m_model.columnDefinition(column);
    if (!definition) return;
    if (definition->name == kCheckboxColumn) {
        // The 16 pixel box accepts presses up to 6 pixels outside it, a target of 28 by 28.
        // Elsewhere in this section a press does nothing.
        if (!selectAllRect().adjusted(-6, -6, 6, 6).contains(at)) return;
        selectedVmsProvider(m_container)
            .set(pressedSelectAll(
                selectAllState(selectedVmsProvider(m_container).get(), m_model.visibleNames()),
                m_model.visibleNames()));
        return;
    }
    if (definition->sortable) m_model.pressHeader(column);
}

void VmTableHeader::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (m_dragColumn >= 0) {
        TableColumn* definition = m_model.columnDefinition(m_dragColumn);
        if (!definition) return;
        // The offset is taken from the strip's place at the press, not from the last move. With
        // the strip's left edge at 300 then, a pointer at 325 makes the column 25 wider than its
        // base width. The stored width keeps the fraction; the section gets whole pixels.
        definition->width = resizedWidth(*definition, at.x() - m_stripLeft);
        resizeSection(m_dragColumn, int(definition->width));
        return;
    }
    setHovering(stripAt(at) >= 0);
}

// Ends the drag's share of the hover count, then looks at where the pointer is now: it may have
// left the strip during the drag, when moves did not update the hover state.
void VmTableHeader::mouseReleaseEvent(QMouseEvent* event) {
    if (m_dragColumn < 0) return QHeaderView::mouseReleaseEvent(event);
    if (TableColumn* definition = m_model.columnDefinition(m_dragColumn))
        definition->baseWidth = definition->width;
    m_dragColumn = -1;
    m_table.setResizeHover(-1);
    setHovering(stripAt(event->position().toPoint()) >= 0);
}

void VmTableHeader::leaveEvent(QEvent* event) {
    // During a drag the pointer may leave the header without ending it, so the hover state waits
    // for the release.
    if (m_dragColumn < 0) setHovering(false);
    QHeaderView::leaveEvent(event);
}

VmTableView::VmTableView(ProviderContainer& container, VmTableModel& model,
                         std::shared_ptr<HoveredLinkCell> hoveredLink, QWidget* parent)
    : QTableView(parent),
      m_model(model),
      m_linkPointer(new LinkPointer(std::move(hoveredLink), viewport())) {
    setObjectName(QStringLiteral("vm-table"));
    // The model is set before the connections below, so on a reset Qt's own handling comes first
    // and applyWidths() then works on the new sections.
    setModel(&model);
    m_header = new VmTableHeader(*this, model, container);
    setHorizontalHeader(m_header);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(VmTableModel::kRowHeight);
    setShowGrid(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without tracking, Qt sends moves only while a button is held, and links would not react to a
    // hovering pointer.
    setMouseTracking(true);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setStyleSheet(
        QStringLiteral("QTableView#vm-table { border: 1px solid #D9D9D9; background: white; }"));
    connect(&model, &QAbstractItemModel::modelReset, this, &VmTableView::applyWidths);
    connect(&model, &VmTableModel::sortChanged, m_header, qOverload<>(&QWidget::update));
    connect(&model, &QAbstractItemModel::headerDataChanged, m_header,
            qOverload<>(&QWidget::update));
    connect(&model, &QAbstractItemModel::modelReset, m_header, qOverload<>(&QWidget::update));
    // The cells are painted on the viewport, so that is the widget to update, not the view around
    // it.
    connect(m_linkPointer, &LinkPointer::hoveredChanged, viewport(), qOverload<>(&QWidget::update));
    applyWidths();
}

// The height at which no row needs vertical scrolling. Three instances make (3 + 2) * 50 = 250
// pixels, the 2 standing for the header and the totals row, plus the frame and, if needed, the
// horizontal bar.
int VmTableView::fullHeight() const {
    // The bar's range tells before its visibility does, which follows at the next layout.
    const QScrollBar* bar = horizontalScrollBar();
    const bool scrolls =
        horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn ||
        (horizontalScrollBarPolicy() == Qt::ScrollBarAsNeeded && bar->maximum() > bar->minimum());
    return (m_model.dataRowCount() + 2) * VmTableModel::kRowHeight + 2 * frameWidth() +
           (scrolls ? bar->sizeHint().height() : 0);
}

// Sections are sized by position, and a reset can put another column at a position, so widths are
// looked up again by name. The filler is left to the stretch.
void VmTableView::applyWidths() {
    for (int column = 0; column < m_model.columnNames().size(); ++column)
        if (const TableColumn* definition = m_model.columnDefinition(column))
            m_header->resizeSection(column, int(definition->width));
}

// Counts the reasons for the split cursor, which are a hovered strip and a running drag. A press
// on a hovered strip makes it 2 and the release brings it back to 1, so the cursor stays. Only a
// step between zero and more changes the cursors.
void VmTableView::setResizeHover(int change) {
    const bool before = m_resizeHover != 0;
    m_resizeHover = std::max(0, m_resizeHover + change);
    const bool after = m_resizeHover != 0;
    if (before == after) return;
    if (after) {
        setCursor(Qt::SplitHCursor);
        m_header->setCursor(Qt::SplitHCursor);
    } else {
        unsetCursor();
        m_header->unsetCursor();
    }
    // The link pointer is told too, so that its own cursor gives way to the resize cursor while
    // that is in force.
    m_linkPointer->setOverridingCursor(after ? std::optional(Qt::SplitHCursor) : std::nullopt);
}

std::optional<Span> VmTableView::nameLinkAt(QPoint at) const {
    const QModelIndex index = indexAt(at);
    // The totals row must be ruled out before item() is called, since it has no instance behind
    // it.
    if (!index.isValid() || m_model.isTotalsRow(index.row()) ||
        m_model.columnName(index.column()) != kNameColumn)
        return std::nullopt;
    const QString name = QString::fromStdString(m_model.item(index.row()).name());
    // The link covers the name's own rectangle, not the whole cell, so the empty part of the cell
    // gives no link.
    if (!VmTableDelegate::nameLinkRect(visualRect(index), name, font()).contains(at))
        return std::nullopt;
    return VmTableDelegate::nameSpan(name);
}

void VmTableView::mouseMoveEvent(QMouseEvent* event) {
    QTableView::mouseMoveEvent(event);
    m_linkPointer->pointerOver(nameLinkAt(event->position().toPoint()));
}

// No move event follows once the pointer has left, so the hovered link is cleared here or it would
// stay lit.
bool VmTableView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave) m_linkPointer->pointerOver(std::nullopt);
    return QTableView::viewportEvent(event);
}

}  // namespace kestrovan
