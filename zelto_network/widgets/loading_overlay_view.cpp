/*
 * Builds the busy layer on top of ModalBarrier: a shade, and a card with a spinner and, if wanted,
 * a text. The constructor sizes the card to its content, and resizeEvent places it. The label
 * exists only when a text was asked for, so its null pointer is what marks a spinner-only overlay.
 */
#include "widgets/loading_overlay_view.h"

#include "styles/app_colors.h"
#include "styles/app_text_styles.h"
#include "widgets/circular_spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {

// Black at 50% under black at 54%: the two layers of the overlay as one shade.
QColor overlayShade() {
    // What shows through multiplies: 0.5 × 0.46 = 0.23, so alpha is 0.77 and the stored value 196.
    const qreal alpha = 1.0 - (1.0 - 0.5) * (1.0 - 0.54);
    return QColor(0, 0, 0, qRound(alpha * 255));
}

class OverlayCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppColors::card);
        // Half the height gives fully round ends, such as 28 for a card 56 high; the cap of 85
        // takes over above 170.
        const qreal r = qMin<qreal>(85, height() / 2.0);
        painter.drawRoundedRect(QRectF(rect()), r, r);
    }
};

}  // namespace

LoadingOverlayView::LoadingOverlayView(QWidget* host, const QString& text, bool showText)
    : ModalBarrier(host, overlayShade()), _card(new OverlayCard(this)) {
    setObjectName(QStringLiteral("LoadingOverlayView"));
    auto* row = new QHBoxLayout(_card);
    row->setContentsMargins(24, 16, 24, 16);
    row->setSpacing(0);
    row->addWidget(new CircularSpinner(24, 5, AppColors::accent, _card));
    if (showText) {
        row->addSpacing(10);
        _label = new QLabel(text, _card);
        // Keeps markup in a message from being interpreted as rich text.
        _label->setTextFormat(Qt::PlainText);
        AppTextStyles::textStyle12white.withSize(14)
            .withColor(AppColors::withOpacity(Qt::white, 0.6))
            .applyTo(_label);
        row->addWidget(_label);
    }
    _card->adjustSize();
}

QString LoadingOverlayView::text() const { return _label ? _label->text() : QString(); }

void LoadingOverlayView::resizeEvent(QResizeEvent* event) {
    ModalBarrier::resizeEvent(event);
    // No layout of the view manages the card, so it is centred by hand: a 200-wide card in an
    // 800-wide view sits at x 300.
    _card->adjustSize();
    _card->move((width() - _card->width()) / 2, (height() - _card->height()) / 2);
}
