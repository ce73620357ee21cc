/*
 * Shows the pictures of a feedback form as tiles and passes clicks on them to the form. The grid
 * builds one tile per entry of the list it is given, and a tile stacks up to three children over
 * its own painted background: the picture, the progress ring and the remove mark. Clicks travel
 * upwards as tile signals, which the grid emits again with the tile's index. Progress travels
 * downwards by index into the tile's own copy of its entry, from which the ring reads it when it
 * repaints.
 */
#include "page/setting/picture_grid.h"

#include "styles/app_colors.h"
#include "widgets/network_image.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

const QColor kTileFill{0x2A, 0x2A, 0x2A};
// Uploaded pictures are decoded no wider than a tile can show them sharply.
constexpr int kTileDecodeWidth = 400;

// The upload's progress: an accent arc from 12 o'clock, clockwise.
class ProgressRing : public QWidget {
public:
    // The ring keeps a reference to the fraction, so the number must stay in place for as long as
    // the ring paints. PictureTile passes a field of its own `_picture`, which is why a change of
    // progress needs no more than a repaint.
    ProgressRing(const double& fraction, QWidget* parent) : QWidget(parent), _fraction(fraction) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // A fraction of 0 draws nothing either, so a tile can have no visible ring while
        // `showsProgress()` is true.
        if (_fraction >= 1 || _fraction <= 0) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal side = qMin(width(), height()) * 0.4;
        const QRectF ring(QPointF((width() - side) / 2, (height() - side) / 2), QSizeF(side, side));
        painter.setPen(QPen(AppColors::withOpacity(Qt::white, 0.15), 4));
        painter.drawEllipse(ring);
        painter.setPen(QPen(AppColors::accent, 4, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from 3 o'clock. The start
        // of 90 * 16 is therefore the top, and the minus sign turns the arc clockwise: a fraction
        // of 0.25 spans -1440, a quarter turn.
        painter.drawArc(ring, 90 * 16, -static_cast<int>(std::lround(_fraction * 360 * 16)));
    }

private:
    const double& _fraction;
};

// The round mark in a tile's top right corner that removes its picture.
class RemoveMark : public QAbstractButton {
public:
    explicit RemoveMark(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(20, 20);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 170));
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        const QRectF cross = QRectF(rect()).adjusted(6.5, 6.5, -6.5, -6.5);
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.topRight(), cross.bottomLeft());
    }
};

}  // namespace

PictureTile::PictureTile(const BugPicture& picture, QWidget* parent)
    : QWidget(parent), _picture(picture) {
    setCursor(Qt::PointingHandCursor);
    // The picture and the remove mark are made only here, from the URL the entry has at
    // construction. `setProgress` adds neither, so a tile whose upload gains a URL has to be
    // rebuilt through `setPictures`.
    if (!_picture.url.isEmpty()) {
        _image = new NetworkImageView(_picture.url, kTileDecodeWidth,
                                      NetworkImageView::Placeholder::spinner, this);
        // Clicks on the picture must fall through to the tile, which emits `tapped` for them.
        _image->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    _ring = new ProgressRing(_picture.progress, this);
    if (!_picture.url.isEmpty()) {
        _remove = new RemoveMark(this);
        connect(_remove, &QAbstractButton::clicked, this, &PictureTile::removeTapped);
    }
}

void PictureTile::setProgress(double fraction) {
    _picture.progress = fraction;
    _ring->update();
}

void PictureTile::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (_image) _image->setGeometry(rect());
    _ring->setGeometry(rect());
    // The stacking is ring above picture, then mark above ring, so the mark stays visible and
    // takes its own clicks.
    _ring->raise();
    if (_remove) {
        _remove->move(width() - _remove->width() - 4, 4);
        _remove->raise();
    }
}

void PictureTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kTileFill);
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
    // Only an entry of type -1 gets the plus sign. Its arms scale with the shorter side: a tile of
    // 100 by 100 gets a plus 28 across.
    if (_picture.type != -1) return;
    const QPointF centre = QRectF(rect()).center();
    const qreal arm = qMin(width(), height()) * 0.14;
    painter.setPen(QPen(AppColors::accent, 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(centre - QPointF(arm, 0), centre + QPointF(arm, 0));
    painter.drawLine(centre - QPointF(0, arm), centre + QPointF(0, arm));
}

// The tap counts on release, so a press dragged off the tile before letting go does nothing.
void PictureTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped();
}

void PictureGrid::setPictures(const QList<BugPicture>& pictures) {
    QList<QWidget*> widgets;
    _tiles.clear();
    for (int i = 0; i < pictures.size(); ++i) {
        auto* tile = new PictureTile(pictures[i], this);
        tile->setObjectName(QStringLiteral("pictureTile%1").arg(i));
        // The index is captured by value and stays the tile's position in this list. A list that
        // is reordered or shortened needs a new call, or the signals would name the wrong entry.
        connect(tile, &PictureTile::tapped, this, [this, i] { emit tileTapped(i); });
        connect(tile, &PictureTile::removeTapped, this, [this, i] { emit removeTapped(i); });
        _tiles << tile;
        widgets << tile;
    }
    setTiles(widgets);
}

void PictureGrid::setProgress(int index, double fraction) {
    // An index outside the present tiles is ignored, such as one reported by an upload after the
    // list became shorter.
    if (index >= 0 && index < _tiles.size()) _tiles[index]->setProgress(fraction);
}
