/*
 * Lays cards out in equal columns, working out the column count and card width afresh from the
 * width it is given. One routine, arrange, serves both measuring and placing, so the height
 * reported by heightForWidth matches what setGeometry later uses for the same width. The layout
 * owns its items until takeAt hands them out.
 */
#include "catalogue/card_grid_layout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kestrovan {

CardGridLayout::CardGridLayout(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
}

// QLayout does not delete the items of a subclass, so they are drained here; takeAt returns null
// once the list is empty, which ends the loop.
CardGridLayout::~CardGridLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

int CardGridLayout::columns(int width) { return std::max(1, width / kSlotWidth); }

// The gaps come off before the split: 900 pixels give 3 columns of (900 - 64) / 3 = 278.67,
// slightly less than a slot.
qreal CardGridLayout::cardWidth(int width) {
    const int n = columns(width);
    return qreal(width - kGap * (n - 1)) / n;
}

void CardGridLayout::addItem(QLayoutItem* item) { m_items.append(item); }
int CardGridLayout::count() const { return int(m_items.size()); }
QLayoutItem* CardGridLayout::itemAt(int index) const { return m_items.value(index); }
QLayoutItem* CardGridLayout::takeAt(int index) {
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}
Qt::Orientations CardGridLayout::expandingDirections() const { return Qt::Horizontal; }

int CardGridLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

QSize CardGridLayout::minimumSize() const {
    int height = 0;
    for (const QLayoutItem* item : m_items) height = std::max(height, item->minimumSize().height());
    return {kSlotWidth, height};
}

QSize CardGridLayout::sizeHint() const {
    return {kSlotWidth * 3 + kGap * 2, heightForWidth(kSlotWidth * 3 + kGap * 2)};
}

void CardGridLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int CardGridLayout::arrange(const QRect& rect, bool apply) const {
    const int n = columns(rect.width());
    const qreal width = cardWidth(rect.width());
    int top = rect.top();
    int rowHeight = 0;
    for (int index = 0; index < m_items.size(); ++index) {
        const int column = index % n;
        if (column == 0 && index > 0) {
            top += rowHeight + kGap;
            rowHeight = 0;
        }
        QLayoutItem* item = m_items[index];
        const int height = item->sizeHint().height();
        rowHeight = std::max(rowHeight, height);
        if (apply) {
            // Both edges are rounded from the exact position, so errors do not add up. At width
            // 900 the cards span 0-279, 311-589 and 621-900, ending flush with the right edge.
            const int left = rect.left() + int(std::lround(column * (width + kGap)));
            const int right = rect.left() + int(std::lround(column * (width + kGap) + width));
            item->setGeometry(QRect(left, top, right - left, height));
        }
    }
    // Four cards of height 275 in three columns take 275 + 32 + 275 = 582 pixels; no gap follows
    // the last row.
    return m_items.isEmpty() ? 0 : top + rowHeight - rect.top();
}

}  // namespace kestrovan
