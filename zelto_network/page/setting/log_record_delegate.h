#pragma once

#include "utils/line_breaker.h"

#include <QFont>
#include <QFontMetrics>
#include <QStyledItemDelegate>

#include <memory>

// Draws one record of the logs tab: "level - ts" in the level's colour over its whole
// message in light grey, in the lines the model's line breaker gives (lineBreaker). A row
// is as tall as those lines, and only the lines in view are drawn: a block of the
// agent's log holds millions.
class LogRecordDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit LogRecordDelegate(QObject* parent = nullptr);

    // Orange for warnings, red for errors, blue for every other level.
    static QColor levelColor(const QString& level);
    // The breaker of the messages of a list `listWidth` pixels wide: they wrap within the
    // row's padding and beside the scroll bar, whether it shows or not.
    static std::unique_ptr<LineBreaker> lineBreaker(int listWidth);
    // The slim vertical scroll bar of the records' list and of a record's panel.
    static QString scrollBarStyle();

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // Measured once: the list asks each of a day file's 300,000 rows for its height
    // whenever rows come in.
    const QFont _titleFont;
    const QFont _messageFont;
    const QFontMetrics _titleMetrics;
    const QFontMetrics _messageMetrics;
};
