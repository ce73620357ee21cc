/*
 * Shows feedback records as a scrolling list whose rows unfold in place. The controller filters
 * the records once and keeps the fold state inside the shared records themselves. A tap on an
 * arrow runs the row's callback, the controller flips the record and signals, and the page builds
 * a fresh set of rows from the records. Rows therefore never change after construction: they draw
 * whatever their record said at that moment.
 */
#include "page/setting/feedback_list_page.h"

#include "common/clock.h"
#include "l10n/translation.h"
#include "page/setting/tile_grid.h"
#include "styles/app_colors.h"
#include "styles/app_text_styles.h"
#include "utils/console.h"
#include "widgets/network_image.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

const QColor kLightGrey{0xC8, 0xC8, 0xC8};
const QColor kDimGrey{0x8C, 0x8C, 0x8C};
// Pictures of the list are decoded and kept (on disk too) no wider than this.
constexpr int kListDecodeWidth = 200;

// The drop-down arrow, turned by the record's angle about its centre.
class DropArrow : public QAbstractButton {
public:
    DropArrow(qint64 angle, QWidget* parent) : QAbstractButton(parent), _angle(angle) {
        setFixedSize(25, 25);
        setCursor(Qt::PointingHandCursor);
    }
    qint64 angle() const { return _angle; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Moving the origin to the centre first makes the chevron turn in place. At angle 0 its
        // tip is at (0, 3) and points down; at 180 the tip lands on (0, -3) and points up.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(static_cast<qreal>(_angle));
        painter.setPen(QPen(kLightGrey, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath chevron;
        chevron.moveTo(-6, -3);
        chevron.lineTo(0, 3);
        chevron.lineTo(6, -3);
        painter.drawPath(chevron);
    }

private:
    qint64 _angle;
};

}  // namespace

// ---------------------------------------------------------------- controller

FeedbackListController::FeedbackListController(FeedbackRecords items, int kind, QObject* parent)
    : QObject(parent), _allItems(std::move(items)), _kind(kind) {
    filterList();
}

// Type 3 marks a bug report. With types 3, 1, 2, kind 2 keeps 1 and 2 in that order, and another
// kind keeps just the 3. The filtered list holds the same shared pointers as the full one, so a
// change made through either is seen in both. It runs from the constructor alone, which keeps row
// indexes valid for the controller's lifetime.
void FeedbackListController::filterList() {
    _filteredItems.clear();
    for (const std::shared_ptr<FeedbackItem>& item : _allItems) {
        const bool bugReport = item->feedbackType == 3;
        if (_kind == 2 ? !bugReport : bugReport) _filteredItems << item;
    }
    printToConsole(QStringLiteral("过滤后的数据量: %1").arg(_filteredItems.size()));
}

// An index out of range is ignored. The record is changed before the signal, because the page
// rebuilds its rows from the record while the signal is being delivered.
void FeedbackListController::toggleItem(int index) {
    if (index < 0 || index >= _filteredItems.size()) return;
    FeedbackItem& item = *_filteredItems[index];
    item.checked = !item.checked;
    item.angle = item.angle == 0 ? 180 : 0;
    emit filteredItemsChanged();
}

// ---------------------------------------------------------------- one record

FeedbackListItem::FeedbackListItem(std::shared_ptr<FeedbackItem> item, std::function<void()> onTap,
                                   QWidget* parent)
    : QWidget(parent), _item(std::move(item)), _onTap(std::move(onTap)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    // A folded record gets no details at all, so none of its picture views are created until it is
    // unfolded. `details()` and `pictures()` stay null until then.
    if (_item->checked) {
        _details = buildDetails();
        column->addWidget(_details);
    }
}

// The rounded panel is painted behind the child widgets, which leave it visible where they have no
// background of their own.
void FeedbackListItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppColors::panelFill);
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

QWidget* FeedbackListItem::buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(15, 15, 15, 15);
    row->setSpacing(12);
    auto* description = new QLabel(_item->description, header);
    description->setObjectName(QStringLiteral("description"));
    description->setWordWrap(true);
    AppTextStyles::textStyle12.withColor(kLightGrey).applyTo(description);
    row->addWidget(description, 1);
    // State 1 is the pending one and stands out in the accent colour; every other value shares the
    // second text and the light grey.
    const bool pending = _item->state == 1;
    _state = new QLabel(pending ? l10n::text("bug_pending") : l10n::text("bug_password"), header);
    AppTextStyles::textStyle12.withColor(pending ? AppColors::accent : kLightGrey).applyTo(_state);
    row->addWidget(_state);
    _arrow = new DropArrow(_item->angle, header);
    // The row does not fold itself. It reports the tap, and the owner replaces the row with one
    // built from the changed record.
    connect(_arrow, &QAbstractButton::clicked, this, [this] {
        if (_onTap) _onTap();
    });
    row->addWidget(_arrow);
    return header;
}

QWidget* FeedbackListItem::buildDetails() {
    auto* details = new QWidget(this);
    details->setObjectName(QStringLiteral("details"));
    auto* column = new QVBoxLayout(details);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildUserInfo(details));
    auto* gridBox = new QWidget(details);
    auto* margin = new QVBoxLayout(gridBox);
    margin->setContentsMargins(15, 15, 15, 15);
    _pictures = buildImageGrid(gridBox);
    margin->addWidget(_pictures);
    column->addWidget(gridBox);
    return details;
}

QWidget* FeedbackListItem::buildUserInfo(QWidget* parent) {
    auto* info = new QWidget(parent);
    auto* column = new QVBoxLayout(info);
    column->setContentsMargins(15, 15, 15, 15);
    column->setSpacing(20);
    column->addWidget(buildInfoRow(l10n::text("bug_nodeId"), _item->nodeId, false, info));
    column->addWidget(buildInfoRow(l10n::text("bug_email"), _item->email, true, info));
    column->addWidget(buildInfoRow(l10n::text("bug_telegram"), _item->telegramId, true, info));
    return info;
}

// `isLabel` affects nothing but the colour of the name: dim grey when true, light grey when false,
// as for the node id. The value is white in both cases and can be selected with the mouse for
// copying.
QWidget* FeedbackListItem::buildInfoRow(const QString& label, const QString& value, bool isLabel,
                                        QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("infoRow"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* name = new QLabel(label + QLatin1Char(':'), line);
    AppTextStyles::textStyle12.withColor(isLabel ? kDimGrey : kLightGrey).applyTo(name);
    row->addWidget(name);
    auto* shown = new QLabel(value, line);
    shown->setObjectName(QStringLiteral("value"));
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    AppTextStyles::textStyle12.withColor(Qt::white).applyTo(shown);
    row->addWidget(shown, 1);
    return line;
}

// Tiles follow the order of the record's picture addresses, and a record without pictures gets a
// grid with an empty tile list. The grid is the parent of the image views, so they are deleted
// together with the row.
TileGrid* FeedbackListItem::buildImageGrid(QWidget* parent) {
    auto* grid = new TileGrid(parent);
    grid->setObjectName(QStringLiteral("pictures"));
    QList<QWidget*> pictures;
    for (const QString& url : _item->pics)
        pictures << new NetworkImageView(url, kListDecodeWidth,
                                         NetworkImageView::Placeholder::pictureSign, grid,
                                         NetworkImageCache::Keeping::onDisk);
    grid->setTiles(pictures);
    return grid;
}

// ---------------------------------------------------------------- the page

FeedbackListPage::FeedbackListPage(FeedbackRecords items, int kind, QWidget* parent)
    : QWidget(parent),
      _tag(QStringLiteral("feedback_%1").arg(nowMs())),
      _controller(std::move(items), kind),
      _scroll(new QScrollArea(this)) {
    setObjectName(_tag);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    _scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(_scroll);
    // The controller has already filtered its records by now, and it did so without a signal, so
    // the first list needs the explicit `build()` below.
    connect(&_controller, &FeedbackListController::filteredItemsChanged, this,
            &FeedbackListPage::build);
    build();
}

void FeedbackListPage::build() {
    const FeedbackRecords& shown = _controller.filteredItems();
    printToConsole(QStringLiteral("当前页面tag: %1, 数据量: %2").arg(_tag).arg(shown.size()));
    // A rebuild keeps the place the user has scrolled to.
    const int scrolled = _scroll->verticalScrollBar()->value();
    // The row pointers and the empty text belong to the old body, which is about to be discarded.
    // Clearing them first keeps the accessors from returning widgets that await deletion.
    _rows.clear();
    _empty = nullptr;
    // Created without a parent, as `setWidget` makes the scroll area its owner further down.
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("feedbackListBody"));
    body->setStyleSheet(QStringLiteral("#feedbackListBody { background: transparent; }"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(15);
    if (shown.isEmpty()) {
        _empty = new QLabel(l10n::text("not_data"), body);
        _empty->setAlignment(Qt::AlignCenter);
        AppTextStyles::textStyle13.withColor(kLightGrey).applyTo(_empty);
        column->addWidget(_empty, 1);
    } else {
        for (int i = 0; i < shown.size(); ++i) {
            // The lambda captures the index by value. It stays correct because the filtered list
            // keeps its order and size after construction.
            auto* row = new FeedbackListItem(
                shown[i], [this, i] { _controller.toggleItem(i); }, body);
            column->addWidget(row);
            _rows << row;
        }
        // Takes up the spare height, so a few short rows stay at the top instead of spreading over
        // the page.
        column->addStretch();
    }
    // The old rows go later: a tap on one of their arrows is what rebuilds the list.
    if (QWidget* old = _scroll->takeWidget()) old->deleteLater();
    // `setWidget` deletes at once any widget the area still holds. Taking the old body out first
    // is what makes the delayed deletion possible.
    _scroll->setWidget(body);
    // The scroll bar limits the value to its range, so if folding a record made the list shorter
    // than the old position, the view ends up at the new bottom.
    _scroll->verticalScrollBar()->setValue(scrolled);
}
