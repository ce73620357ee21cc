#pragma once

// The catalogue's rows of image cards: as many columns as 285-pixel slots fit across
// (at least one), the cards sharing the width with 32 pixels between them across and
// down, wrapping in list order. Each card keeps its own height.

#include <QLayout>
#include <QList>

namespace kestrovan {

class CardGridLayout : public QLayout {
public:
    static constexpr int kSlotWidth = 285;
    static constexpr int kGap = 32;

    explicit CardGridLayout(QWidget* parent = nullptr);
    ~CardGridLayout() override;

    // Columns and card width for an available width.
    static int columns(int width);
    static qreal cardWidth(int width);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in `rect` (when `apply`); the height they take.
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
};

}  // namespace kestrovan
