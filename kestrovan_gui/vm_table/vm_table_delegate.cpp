/*
 * Paints the cells of the instances table and handles their clicks and tooltips, choosing by
 * column name and reading the values from the model by row. The totals row has its own branch in
 * paint and is turned away by the event methods, so an instance is looked up only for an instance
 * row. Drawing and hit testing use the same side margin, and both must change together. Clicks end
 * in one of the two handlers or open the address menu; the delegate itself keeps no selection.
 */
#include "vm_table/vm_table_delegate.h"

#include "controls/tooltip.h"
#include "extensions.h"
#include "views/cpu_sparkline.h"
#include "views/ip_addresses.h"
#include "views/memory_usage.h"
#include "views/usage_format.h"
#include "views/vm_status_icon.h"
#include "vm_table/vm_table_model.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace kestrovan {

namespace {

QStringList addressesOf(const DetailedInfoItem& item) {
    QStringList addresses;
    for (const std::string& address : item.instance_info().ipv4())
        addresses.append(QString::fromStdString(address));
    return addresses;
}

// Whether `at` is on the menu button of an address cell.
bool overButton(const QStyleOptionViewItem& option, const QStringList& addresses, QPoint at) {
    // The same inset as content(), whose rectangle paint gives to IpAddresses::paint, so the
    // button is looked for in the area where the addresses are laid out.
    const QRect inner =
        option.rect.adjusted(VmTableDelegate::kMargin, 0, -VmTableDelegate::kMargin, 0);
    return IpAddresses::menuButtonRect(inner, addresses, option.font).contains(at);
}

}  // namespace

// The model is held by reference and must outlive the delegate. Both handlers are called without a
// test for empty, so both must be set.
VmTableDelegate::VmTableDelegate(const VmTableModel& model,
                                 std::shared_ptr<const HoveredLinkCell> hoveredLink,
                                 Handlers handlers, QObject* parent)
    : QStyledItemDelegate(parent),
      m_model(model),
      m_hoveredLink(std::move(hoveredLink)),
      m_handlers(std::move(handlers)) {}

Span VmTableDelegate::nameSpan(const QString& name) { return span(nonBreaking(name)); }

Span VmTableDelegate::nameLink(const QString& name, const std::optional<Span>& hoveredLink) {
    // A press is taken by editorEvent over nameLinkRect.
    return link(nameSpan(name), hoveredLink, {});
}

QRect VmTableDelegate::nameLinkRect(const QRect& cell, const QString& name, const QFont& font) {
    const QRect inner = cell.adjusted(kMargin, 0, -kMargin, 0);
    // Measures the same non-breaking text that nameSpan draws. In a cell 120 wide the inner width
    // is 100: a text of 60 gives a link 60 wide, a text of 140 one of 100. The link takes the full
    // height of the cell.
    const int textWidth = QFontMetrics(font).horizontalAdvance(nonBreaking(name));
    return {inner.left(), inner.top(), std::min(textWidth, inner.width()), inner.height()};
}

QRect VmTableDelegate::checkboxRect(const QRect& cell) {
    // Half of the 16-pixel box lies above the centre. For a cell with left 0, top 100 and height
    // 40, center().y() is 119, so the box starts at (10, 111).
    return {cell.left() + kMargin, cell.center().y() - 8, 16, 16};
}

QStringList VmTableDelegate::columnAddresses(const QString& column, const QStringList& ipv4) {
    // mid tolerates short lists: with no address both columns are empty, with one the public
    // column is. Addresses a, b, c give a to the private column and b, c to the other.
    if (column == kPrivateIpColumn) return ipv4.mid(0, 1);
    return ipv4.mid(1);
}

QRect VmTableDelegate::content(const QRect& cell) const {
    return cell.adjusted(kMargin, 0, -kMargin, 0);
}

QSize VmTableDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {50, VmTableModel::kRowHeight};
}

void VmTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const QRect cell = option.rect;
    const QString column = m_model.columnName(index.column());
    painter->save();
    painter->fillRect(cell, Qt::white);
    if (!m_model.isTotalsRow(index.row())) {
        painter->setPen(kLineColour);
        painter->drawLine(cell.bottomLeft(), cell.bottomRight());
    }
    painter->restore();
    const QRect inner = content(cell);
    const QFont font = option.font;

    if (m_model.isTotalsRow(index.row())) {
        const UsageTotals& totals = m_model.totals();
        if (column == kNameColumn) {
            painter->save();
            QFont bold = font;
            bold.setBold(true);
            painter->setFont(bold);
            painter->setPen(Qt::black);
            painter->drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Total"));
            painter->restore();
        } else if (column == kMemoryColumn) {
            MemoryUsage::paint(*painter, inner, totals.memoryUsed, totals.memoryTotal, font);
        } else if (column == kDiskColumn) {
            MemoryUsage::paint(*painter, inner, totals.diskUsed, totals.diskTotal, font);
        }
        // Has to return here, since the totals row stands for no instance and the code below asks
        // the model for one.
        return;
    }

    const DetailedInfoItem& item = m_model.item(index.row());
    const QString name = QString::fromStdString(item.name());
    if (column == kCheckboxColumn) {
        QStyleOptionButton box;
        box.rect = checkboxRect(cell);
        box.state =
            QStyle::State_Enabled | (m_model.selected(name) ? QStyle::State_On : QStyle::State_Off);
        // A style option may come without a widget; the application's style then draws the box.
        const QWidget* widget = option.widget;
        (widget ? widget->style() : QApplication::style())
            ->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);
    } else if (column == kNameColumn) {
        // The hovered span is read at the time of painting. The delegate does not listen to the
        // cell, so a change shows only once something else repaints the view.
        const Span shown = nameLink(name, m_hoveredLink->get());
        painter->save();
        QFont linkFont = font;
        linkFont.setUnderline(shown.style->underline.value_or(false));
        painter->setFont(linkFont);
        painter->setPen(shown.style->color.value_or(Qt::black));
        painter->drawText(
            inner, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(linkFont).elidedText(shown.text, Qt::ElideRight, inner.width()));
        painter->restore();
    } else if (column == kStateColumn) {
        VmStatusIcon::paint(*painter, inner, statusOf(item), m_model.launching(name), font);
    } else if (column == kCpuColumn) {
        // The graph is kept 10 pixels from the top and bottom of the cell; a cell 50 high leaves
        // it 30.
        CpuSparkline::paint(*painter, QRectF(inner.adjusted(0, 10, 0, -10)),
                            m_model.cpuSamples(name));
    } else if (column == kMemoryColumn) {
        MemoryUsage::paint(*painter, inner,
                           QString::fromStdString(item.instance_info().memory_usage()),
                           QString::fromStdString(item.memory_total()), font);
    } else if (column == kDiskColumn) {
        MemoryUsage::paint(*painter, inner,
                           QString::fromStdString(item.instance_info().disk_usage()),
                           QString::fromStdString(item.disk_total()), font);
    } else if (column == kImageColumn) {
        painter->save();
        painter->setPen(Qt::black);
        painter->drawText(inner, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(font).elidedText(nonBreaking(index.data().toString()),
                                                        Qt::ElideRight, inner.width()));
        painter->restore();
    } else if (column == kPrivateIpColumn || column == kPublicIpColumn) {
        IpAddresses::paint(*painter, inner, columnAddresses(column, addressesOf(item)), font);
    }
}

bool VmTableDelegate::editorEvent(QEvent* event, QAbstractItemModel*,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Only the release of the left button acts. Other events return false, which tells the view
    // that the delegate did not handle them.
    if (event->type() != QEvent::MouseButtonRelease || m_model.isTotalsRow(index.row()))
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const QPoint at = mouse->position().toPoint();
    const QString column = m_model.columnName(index.column());
    const DetailedInfoItem& item = m_model.item(index.row());
    const QString name = QString::fromStdString(item.name());
    // The target reaches 6 pixels beyond the box on each side, 28 by 28 in place of 16 by 16, so a
    // near miss still toggles.
    if (column == kCheckboxColumn &&
        checkboxRect(option.rect).adjusted(-6, -6, 6, 6).contains(at)) {
        // Passes the opposite of the model's present state; the tick changes only when the model
        // does and the cell is painted again.
        m_handlers.toggleSelected(name, !m_model.selected(name));
        return true;
    }
    if (column == kNameColumn && nameLinkRect(option.rect, name, option.font).contains(at)) {
        m_handlers.openInstance(name);
        return true;
    }
    if (column == kPrivateIpColumn || column == kPublicIpColumn) {
        const QStringList addresses = columnAddresses(column, addressesOf(item));
        // One address needs no menu. An instance with three addresses has two in the public column
        // and gets one there; with two addresses, neither column does.
        if (addresses.size() < 2) return false;
        if (!overButton(option, addresses, at)) return false;
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        if (!view) return false;
        QMenu* menu = IpAddresses::buildMenu(addresses, view->viewport());
        // popup returns at once, so the menu can't be deleted here. Without this attribute, each
        // click would leave another menu behind as a child of the viewport.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The cell's rectangle is in viewport coordinates, so the viewport maps the point: the
        // menu opens at the pointer's x, on the cell's bottom edge.
        menu->popup(view->viewport()->mapToGlobal(QPoint(at.x(), option.rect.bottom())));
        return true;
    }
    return false;
}

bool VmTableDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (m_model.isTotalsRow(index.row())) return false;
    const QString column = m_model.columnName(index.column());
    const DetailedInfoItem& item = m_model.item(index.row());
    QString tip;
    // The whole name, since paint may have cut it short with an ellipsis.
    if (column == kNameColumn) tip = QString::fromStdString(item.name());
    if (column == kStateColumn)
        tip = statusText(statusOf(item), m_model.launching(QString::fromStdString(item.name())));
    if (column == kPrivateIpColumn || column == kPublicIpColumn) {
        const QStringList addresses = columnAddresses(column, addressesOf(item));
        tip = overButton(option, addresses, event->pos()) ? QStringLiteral("Other IP addresses")
                                                          : IpAddresses::firstText(addresses);
    }
    // Shown while the pointer stays in the cell; no tip hides the last one.
    Tooltip::showText(event->globalPos(), tip, view->viewport(), option.rect);
    // Handled even when the tip is empty, so the base class does not look for a tooltip of its
    // own.
    return true;
}

}  // namespace kestrovan
