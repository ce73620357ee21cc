/*
 * Drives a gradient ring's rotation from a looping animation whose running state follows the
 * widget's show and hide events.
 */
#include "widgets/loading_widget.h"

#include "styles/app_colors.h"
#include "widgets/gradient_circular_progress.h"

#include <QVBoxLayout>

LoadingWidget::LoadingWidget(qreal radius, qreal strokeWidth, QWidget* parent)
    : QWidget(parent),
      _radius(radius),
      _strokeWidth(strokeWidth),
      _ring(new GradientCircularProgressIndicator(
          radius, {AppColors::withOpacity(Qt::white, 0.1), AppColors::accent}, strokeWidth, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_ring);
    // The ring has already fixed its own size in its constructor, so it can be copied here.
    setFixedSize(_ring->size());
    setAttribute(Qt::WA_TranslucentBackground);

    _spin.setStartValue(0.0);
    _spin.setEndValue(1.0);
    _spin.setDuration(1000);
    // -1 repeats until stopped. A turn of 1.0 is the same angle as 0.0, so the wrap shows no jump.
    _spin.setLoopCount(-1);
    connect(&_spin, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { _ring->setRotation(value.toReal()); });
}

// The animation runs only while the view is on screen, so a hidden spinner costs nothing.
void LoadingWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Starting a stopped animation begins again at 0, so the ring does not resume the angle it was
    // hidden at.
    _spin.start();
}

void LoadingWidget::hideEvent(QHideEvent* event) {
    _spin.stop();
    QWidget::hideEvent(event);
}
