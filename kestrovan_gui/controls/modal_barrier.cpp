#include "controls/modal_barrier.h"

#include <QEvent>
#include <QPainter>

namespace kestrovan {

ModalBarrier::ModalBarrier(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("modal-barrier"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(window->rect());
    window->installEventFilter(this);
    raise();
    show();
}

bool ModalBarrier::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void ModalBarrier::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kBarrierColour);
}

}  // namespace kestrovan
