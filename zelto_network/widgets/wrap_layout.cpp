/*
 * Wraps items into right-aligned lines. One routine, `arrange`, both measures and places, so the
 * height Qt gets from `heightForWidth` agrees with what `setGeometry` lays out at the same width.
 * The layout owns its items from `addItem` until `takeAt` hands them back, and empty items count
 * in neither sizes nor lines.
 */
#include "widgets/wrap_layout.h"

#include <QWidget>

#include <algorithm>

WrapLayout::WrapLayout(QWidget* parent, int lineSpacing)
    : QLayout(parent), _lineSpacing(lineSpacing) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

// A QLayout subclass has to delete its own items; `takeAt(0)` returns null once the list is empty,
// which ends the loop.
WrapLayout::~WrapLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void WrapLayout::addItem(QLayoutItem* item) { _items.append(item); }

int WrapLayout::count() const { return static_cast<int>(_items.size()); }

QLayoutItem* WrapLayout::itemAt(int index) const { return _items.value(index); }

QLayoutItem* WrapLayout::takeAt(int index) {
    if (index < 0 || index >= _items.size()) return nullptr;
    return _items.takeAt(index);
}

Qt::Orientations WrapLayout::expandingDirections() const { return {}; }

bool WrapLayout::hasHeightForWidth() const { return true; }

// `arrange` never reads the rectangle's height, so zero does here.
int WrapLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

// Takes the largest minimum in each direction, not a sum: the items can wrap, and `heightForWidth`
// accounts for the extra lines.
QSize WrapLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : _items)
        if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize WrapLayout::sizeHint() const {
    // One line when there is room for it; the parent's width decides the wrapping.
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : _items) {
        if (item->isEmpty()) continue;
        if (width > 0) width += spacing();
        width += item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void WrapLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int WrapLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    // Margins wider than the rectangle would otherwise give a negative width and, through the
    // `min` below, negative item widths.
    const int width = std::max(0, area.width());
    struct Line {
        QList<QLayoutItem*> items;
        int width = 0;
        int height = 0;
    };
    QList<Line> lines;
    for (QLayoutItem* item : _items) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        const int itemWidth = std::min(hint.width(), width);
        // With width 100 and spacing 10, items of 40 and 50 fill the first line exactly; a third
        // of 30 would need 140 and opens the second.
        if (lines.isEmpty() ||
            (!lines.last().items.isEmpty() && lines.last().width + spacing() + itemWidth > width)) {
            lines.append(Line{});
        }
        Line& line = lines.last();
        if (!line.items.isEmpty()) line.width += spacing();
        line.items.append(item);
        line.width += itemWidth;
        line.height = std::max(line.height, hint.height());
    }
    int y = area.top();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (i > 0) y += _lineSpacing;
        if (apply) {
            // The unused width goes in front: a line of 30 in an area of 100 starts 70 from its
            // left edge.
            int x = area.left() + width - line.width;
            for (QLayoutItem* item : line.items) {
                const QSize hint = item->sizeHint();
                const int itemWidth = std::min(hint.width(), width);
                // Items of one line share its baseline area: each sits at the line's bottom.
                item->setGeometry(
                    QRect(x, y + line.height - hint.height(), itemWidth, hint.height()));
                x += itemWidth + spacing();
            }
        }
        y += line.height;
    }
    // Without lines the result is just the top and bottom margins.
    const QMargins m = contentsMargins();
    return y - area.top() + m.top() + m.bottom();
}
