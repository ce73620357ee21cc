#pragma once

#include <QList>
#include <QWidget>

// Tiles 8 a row, 10 pixels apart both ways, each 0.85 times as wide as high; the grid is
// as high as its rows need and never scrolls by itself.
class TileGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumns = 8;
    static constexpr int kGap = 10;
    static constexpr double kAspect = 0.85;

    explicit TileGrid(QWidget* parent = nullptr);

    // Takes these tiles; the ones held before are deleted.
    void setTiles(const QList<QWidget*>& tiles);
    const QList<QWidget*>& tileWidgets() const { return _tiles; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeTiles();

    QList<QWidget*> _tiles;
};
