#pragma once

#include "models/feedback_models.h"
#include "page/setting/tile_grid.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include <functional>

class NetworkImageView;

// One tile of a feedback form's pictures: the empty tile offers a new picture with a
// plus sign; an uploaded tile shows its picture and a remove mark. A ring over the tile
// shows the upload's progress while it is below 1.
class PictureTile : public QWidget {
    Q_OBJECT
public:
    PictureTile(const BugPicture& picture, QWidget* parent = nullptr);

    const BugPicture& picture() const { return _picture; }
    void setProgress(double fraction);
    bool showsProgress() const { return _picture.progress < 1; }
    // The remove mark; null on the empty tile.
    QAbstractButton* removeMark() const { return _remove; }
    NetworkImageView* image() const { return _image; }

signals:
    void tapped();
    void removeTapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    BugPicture _picture;
    NetworkImageView* _image = nullptr;
    QWidget* _ring;
    QAbstractButton* _remove = nullptr;
};

// The tiles of a form in rows of 8.
class PictureGrid : public TileGrid {
    Q_OBJECT
public:
    using TileGrid::TileGrid;

    // Shows these tiles, replacing the ones shown.
    void setPictures(const QList<BugPicture>& pictures);
    void setProgress(int index, double fraction);
    const QList<PictureTile*>& tiles() const { return _tiles; }

signals:
    void tileTapped(int index);
    void removeTapped(int index);

private:
    QList<PictureTile*> _tiles;
};
