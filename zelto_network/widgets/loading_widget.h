#pragma once

#include <QVariantAnimation>
#include <QWidget>

class GradientCircularProgressIndicator;

// The busy sign: a gradient ring from white at 10% to the accent colour that turns
// once a second for as long as it is on screen.
class LoadingWidget : public QWidget {
    Q_OBJECT
public:
    LoadingWidget(qreal radius, qreal strokeWidth, QWidget* parent = nullptr);

    qreal radius() const { return _radius; }
    qreal strokeWidth() const { return _strokeWidth; }
    bool isSpinning() const { return _spin.state() == QAbstractAnimation::Running; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    qreal _radius;
    qreal _strokeWidth;
    GradientCircularProgressIndicator* _ring;
    QVariantAnimation _spin;
};
