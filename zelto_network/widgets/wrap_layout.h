#pragma once

#include <QLayout>
#include <QList>

// Lays its items out in a row and starts a new line where the next item no longer fits,
// like words of a paragraph. Every line is aligned to the right end; `lineSpacing` pixels
// lie between two lines, `spacing()` between two items of a line. An item wider than the
// whole width takes a line of its own and is cut to the width.
class WrapLayout : public QLayout {
public:
    explicit WrapLayout(QWidget* parent = nullptr, int lineSpacing = 0);
    ~WrapLayout() override;

    int lineSpacing() const { return _lineSpacing; }

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in `rect` (or only measures when `apply` is false); the height used.
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> _items;
    int _lineSpacing;
};
