/*
 * Lays out child widgets in rows of equal tiles whose height follows from the grid's width.
 * placeTiles() and heightForWidth() share the same two size helpers, so the height asked of the
 * parent layout matches the rows placed.
 */
#include "page/setting/tile_grid.h"

#include <cmath>

namespace {

double tileWidthIn(int width) {
    return (width - (TileGrid::kColumns - 1) * TileGrid::kGap) /
           static_cast<double>(TileGrid::kColumns);
}

int tileHeightIn(int width) {
    return static_cast<int>(std::lround(tileWidthIn(width) / TileGrid::kAspect));
}

}  // namespace

TileGrid::TileGrid(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TileGrid::setTiles(const QList<QWidget*>& tiles) {
    // The old tiles go later: a tap on one of them may be what replaces them.
    for (QWidget* old : std::as_const(_tiles)) {
        // A widget from the old list must not be in the new one, as its deletion is already
        // scheduled.
        old->hide();
        old->deleteLater();
    }
    _tiles = tiles;
    for (QWidget* tile : _tiles) {
        tile->setParent(this);
        // setParent() leaves a widget hidden.
        tile->show();
    }
    placeTiles();
    updateGeometry();
}

int TileGrid::heightForWidth(int width) const {
    // Rounds up: 9 tiles give (9 + 7) / 8 = 2 rows.
    const int rows = static_cast<int>((_tiles.size() + kColumns - 1) / kColumns);
    return rows == 0 ? 0 : rows * tileHeightIn(width) + (rows - 1) * kGap;
}

QSize TileGrid::sizeHint() const { return {800, heightForWidth(800)}; }

void TileGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeTiles();
}

void TileGrid::placeTiles() {
    const double tileWidth = tileWidthIn(width());
    const int tileHeight = tileHeightIn(width());
    for (int i = 0; i < _tiles.size(); ++i) {
        const int row = static_cast<int>(i / kColumns);
        const int column = static_cast<int>(i % kColumns);
        // Rounding both edges, not the width, stops errors adding up: at 800 wide a tile is 91.25,
        // and the last one ends exactly at 800.
        const int left = static_cast<int>(std::lround(column * (tileWidth + kGap)));
        const int right = static_cast<int>(std::lround(column * (tileWidth + kGap) + tileWidth));
        _tiles[i]->setGeometry(left, row * (tileHeight + kGap), right - left, tileHeight);
    }
}
