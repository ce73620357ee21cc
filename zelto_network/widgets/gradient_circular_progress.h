#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

class QPainter;

// Paints a closed ring into the square of side 2 × radius at the painter's origin: a
// stroke of `strokeWidth` lying fully inside the square, shaded clockwise from the
// first colour at 3 o'clock round to the last.
void paintGradientRing(QPainter& painter, qreal radius, const QList<QColor>& colors,
                       qreal strokeWidth);

// The ring as a view: a square of side 2 × radius.
class GradientCircularProgressIndicator : public QWidget {
public:
    GradientCircularProgressIndicator(qreal radius, QList<QColor> colors, qreal strokeWidth,
                                      QWidget* parent = nullptr);

    // Turns the ring by `turns` of a full circle (0 to 1) clockwise.
    void setRotation(qreal turns);
    qreal rotation() const { return _rotation; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal _radius;
    QList<QColor> _colors;
    qreal _strokeWidth;
    qreal _rotation = 0;
};
