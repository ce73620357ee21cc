/*
 * Lays out and paints the rows of the log list from line breaks that the model already holds, so
 * neither sizing nor painting wraps text. The breaker from `lineBreaker` and the painter take the
 * same message font and padding, which keeps the stored breaks true to what is drawn. `sizeHint`
 * turns the line count into a height, and `paint` walks the same vertical steps. A change to the
 * font, padding or gap must therefore reach all three.
 */
#include "page/setting/log_record_delegate.h"

#include "page/setting/log_line_breaker.h"
#include "styles/app_text_styles.h"
#include "utils/log_record_model.h"

#include <QAbstractItemView>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int kPadX = 16;
constexpr int kPadY = 8;
constexpr int kTitleGap = 3;
// The list's scroll bar, as its style sheet draws it.
constexpr int kScrollBarWidth = 8;

const QColor kMessageGrey{0xB4, 0xB4, 0xB4};
const QColor kSeparatorLine{0x2A, 0x2A, 0x2A};
const QColor kHover{0x24, 0x24, 0x24};

QFont recordTitleFont() { return AppTextStyles::textStyle12white.withWeight(600).font(); }
// Shared by the breaker and the painter: with two different fonts, lines measured as fitting could
// run past the row's edge.
QFont recordMessageFont() { return AppTextStyles::textStyle12white.font(); }

// Null when the index comes from another model, such as a proxy; sizeHint then allows for one line
// and paint draws nothing.
const LogRecordModel* recordsOf(const QModelIndex& index) {
    return qobject_cast<const LogRecordModel*>(index.model());
}

}  // namespace

LogRecordDelegate::LogRecordDelegate(QObject* parent)
    : QStyledItemDelegate(parent),
      _titleFont(recordTitleFont()),
      _messageFont(recordMessageFont()),
      _titleMetrics(_titleFont),
      _messageMetrics(_messageFont) {}

// The comparison is exact and case-sensitive, so a spelling not listed here gets the blue of the
// last line.
QColor LogRecordDelegate::levelColor(const QString& level) {
    if (level == QLatin1String("WARNING") || level == QLatin1String("warning"))
        return {0xFF, 0x98, 0x00};
    if (level == QLatin1String("SEVERE") || level == QLatin1String("ERROR"))
        return {0xF4, 0x43, 0x36};
    return {0x42, 0xA5, 0xF5};
}

std::unique_ptr<LineBreaker> LogRecordDelegate::lineBreaker(int listWidth) {
    // A list 500 wide wraps at 500 - 32 - 8 = 460. The lower bound keeps the width positive while
    // the list is still narrower than its padding.
    return std::make_unique<LogLineBreaker>(recordMessageFont(),
                                            std::max(1, listWidth - 2 * kPadX - kScrollBarWidth));
}

QSize LogRecordDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    const LogRecordModel* records = recordsOf(index);
    const int lines = records ? records->lineCount(index.row()) : 1;
    // With both fonts 15 high, a message of three lines gives 16 + 15 + 3 + 45 = 79.
    return {option.rect.width(),
            2 * kPadY + _titleMetrics.height() + kTitleGap + lines * _messageMetrics.height()};
}

void LogRecordDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const LogRecordModel* records = recordsOf(index);
    if (!records) return;
    const LogEntry entry = records->entry(index.row());
    painter->save();
    // The hover fill goes first, since it would cover the separator and the text.
    if (option.state & QStyle::State_MouseOver) painter->fillRect(option.rect, kHover);
    painter->setPen(kSeparatorLine);
    painter->drawLine(option.rect.bottomLeft() + QPoint(kPadX, 0),
                      option.rect.bottomRight() - QPoint(kPadX, 0));

    const int width = option.rect.width() - 2 * kPadX;
    int y = option.rect.top() + kPadY;
    painter->setFont(_titleFont);
    painter->setPen(levelColor(entry.level));
    painter->drawText(QRect(option.rect.left() + kPadX, y, width, _titleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      _titleMetrics.elidedText(entry.level + QStringLiteral(" - ") + entry.ts,
                                               Qt::ElideRight, width));
    y += _titleMetrics.height() + kTitleGap;

    const int lineHeight = _messageMetrics.height();
    painter->setFont(_messageFont);
    painter->setPen(kMessageGrey);
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // Row rectangles are in viewport coordinates, so the two compare directly. Without a view the
    // whole row counts as visible and every line is drawn.
    const QRect visible = view ? view->viewport()->rect() : option.rect;
    const std::vector<int>& starts = records->lineStarts(index.row());
    const int count = static_cast<int>(starts.size());
    const int first = std::max(0, (visible.top() - y) / lineHeight);
    const int last = std::min(count - 1, (visible.bottom() - y) / lineHeight);
    // Drawing at a point does not wrap again, and the point is the text's baseline, hence the
    // added ascent.
    for (int i = first; i <= last; ++i)
        painter->drawText(
            QPoint(option.rect.left() + kPadX, y + i * lineHeight + _messageMetrics.ascent()),
            LogLineBreaker::shownLine(entry.msg, starts, static_cast<size_t>(i)));
    painter->restore();
}

QString LogRecordDelegate::scrollBarStyle() {
    // The 8px width must stay equal to kScrollBarWidth, which lineBreaker sets aside for the bar.
    return QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 0; }"
        "QScrollBar::handle:vertical { background: #4A4A4A; border-radius: 4px;"
        " min-height: 32px; }"
        "QScrollBar::handle:vertical:hover { background: #6A6A6A; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }");
}
