#include "page/setting/log_record_delegate.h"

#include "styles/app_text_styles.h"
#include "utils/log_record_model.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace {

constexpr int kPadX = 16;
constexpr int kPadY = 8;
constexpr int kTitleGap = 3;
constexpr int kMessageLines = 2;  // of a day-file row
// A line is cut this long before it is measured: a row never shows more.
constexpr qsizetype kLineChars = 600;

const QColor kMessageGrey{0xB4, 0xB4, 0xB4};
const QColor kSeparator{0x2A, 0x2A, 0x2A};
const QColor kHover{0x24, 0x24, 0x24};

QFont titleFont() { return AppTextStyles::textStyle12white.withWeight(600).font(); }
QFont messageFont() { return AppTextStyles::textStyle12white.font(); }

const LogRecordModel* recordsOf(const QModelIndex& index) {
    return qobject_cast<const LogRecordModel*>(index.model());
}

}  // namespace

QColor LogRecordDelegate::levelColor(const QString& level) {
    if (level == QLatin1String("WARNING") || level == QLatin1String("warning"))
        return {0xFF, 0x98, 0x00};
    if (level == QLatin1String("SEVERE") || level == QLatin1String("ERROR"))
        return {0xF4, 0x43, 0x36};
    return {0x42, 0xA5, 0xF5};
}

QStringList LogRecordDelegate::dayRowLines(const QString& message, int width) {
    const QFont font = messageFont();
    QString text = message.left(kLineChars * kMessageLines);
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList shown;
    while (shown.size() < kMessageLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (shown.size() == kMessageLines - 1) {
            shown << QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight,
                                                   width);
            break;
        }
        shown << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return shown;
}

QSize LogRecordDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    const LogRecordModel* records = recordsOf(index);
    const int lines = records && records->holdsRecords()
                          ? static_cast<int>(records->lineStarts(index.row()).size())
                          : kMessageLines;
    const int height = 2 * kPadY + QFontMetrics(titleFont()).height() + kTitleGap +
                       lines * QFontMetrics(messageFont()).height();
    return {option.rect.width(), height};
}

void LogRecordDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const LogRecordModel* records = recordsOf(index);
    if (!records) return;
    const LogEntry entry = records->entry(index.row());
    painter->save();
    if (option.state & QStyle::State_MouseOver) painter->fillRect(option.rect, kHover);
    painter->setPen(kSeparator);
    painter->drawLine(option.rect.bottomLeft() + QPoint(kPadX, 0),
                      option.rect.bottomRight() - QPoint(kPadX, 0));

    const int width = option.rect.width() - 2 * kPadX;
    const QFontMetrics titleMetrics(titleFont());
    int y = option.rect.top() + kPadY;
    painter->setFont(titleFont());
    painter->setPen(levelColor(entry.level));
    painter->drawText(QRect(option.rect.left() + kPadX, y, width, titleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(entry.level + QStringLiteral(" - ") + entry.ts,
                                              Qt::ElideRight, width));
    y += titleMetrics.height() + kTitleGap;

    const QFont font = messageFont();
    const QFontMetrics metrics(font);
    const int lineHeight = metrics.height();
    painter->setFont(font);
    painter->setPen(kMessageGrey);
    const auto drawLine = [&](int top, const QString& text) {
        painter->drawText(QRect(option.rect.left() + kPadX, top, width, lineHeight),
                          Qt::AlignLeft | Qt::AlignVCenter, text);
    };
    if (!records->holdsRecords()) {
        for (const QString& line : dayRowLines(entry.msg, width)) {
            drawLine(y, line);
            y += lineHeight;
        }
    } else {
        // A block holds thousands of lines: only those in the view are drawn.
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        const QRect visible = view ? view->viewport()->rect() : option.rect;
        const std::vector<int>& starts = records->lineStarts(index.row());
        const int count = static_cast<int>(starts.size());
        const int first = std::max(0, (visible.top() - y) / lineHeight);
        const int last = std::min(count - 1, (visible.bottom() - y) / lineHeight);
        for (int i = first; i <= last; ++i) {
            const int from = starts[static_cast<size_t>(i)];
            const int to = i + 1 < count ? starts[static_cast<size_t>(i) + 1] - 1
                                         : static_cast<int>(entry.msg.size());
            QString line = entry.msg.mid(from, std::min<qsizetype>(to - from, kLineChars));
            while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            drawLine(y + i * lineHeight, metrics.elidedText(line, Qt::ElideRight, width));
        }
    }
    painter->restore();
}
