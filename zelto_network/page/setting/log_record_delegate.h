#pragma once

#include <QStyledItemDelegate>

// Draws one record of the logs tab: "level - ts" in the level's colour over the message
// in light grey. A day-file row is of one fixed height (the message in at most two
// lines), so the list never measures its rows; a held block of the agent's log is as
// tall as its lines, and only the lines in view are drawn.
class LogRecordDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Orange for warnings, red for errors, blue for every other level.
    static QColor levelColor(const QString& level);
    // What a day-file row shows of `message` in `width` pixels: its start wrapped into at
    // most two lines, line breaks as spaces, the last line elided.
    static QStringList dayRowLines(const QString& message, int width);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
