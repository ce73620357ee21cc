/*
 * Makes a dimming sheet that covers its window at once: sized, raised above its siblings, then
 * shown, as a child added to a visible window starts hidden.
 */
#include "controls/modal_barrier.h"

#include "controls/cover_parent.h"

#include <QPainter>

namespace kestrovan {

ModalBarrier::ModalBarrier(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("modal-barrier"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    coverParent(this);
    raise();
    show();
}

void ModalBarrier::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kBarrierColour);
}

}  // namespace kestrovan
