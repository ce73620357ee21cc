#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

// The overlay's spinner: a grey track with an accent arc running round it.
class CircularSpinner : public QWidget {
public:
    CircularSpinner(int side, qreal strokeWidth, QColor color, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    qreal _strokeWidth;
    QColor _color;
    QVariantAnimation _turn;
};
