/*
 * Lays a shade over a host window and swallows the pointer and key input meant for the widgets
 * beneath it. A filter on the application sees events before their receivers do, and a filter on
 * the host keeps the layer at the window's size. What counts as beneath is decided by the stacking
 * order of the host's children.
 */
#include "widgets/modal_barrier.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QPainter>

ModalBarrier::ModalBarrier(QWidget* host, QColor shade)
    : QWidget(host), _host(host), _shade(std::move(shade)) {
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(host->rect());
    host->installEventFilter(this);
    qApp->installEventFilter(this);
}

ModalBarrier::~ModalBarrier() {
    // The application object may already be gone when a layer is destroyed late.
    if (qApp) qApp->removeEventFilter(this);
}

void ModalBarrier::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), _shade);
}

// Input for a widget of this window that lies neither in this layer nor in a layer
// stacked above it.
bool ModalBarrier::isInputForOthers(QObject* receiver) const {
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (!widget || widget->window() != _host) return false;
    if (widget == _host) return true;
    // Climbs to the host's direct child holding the widget, since only siblings of this layer can
    // be compared with it.
    QWidget* top = widget;
    while (top->parentWidget() && top->parentWidget() != _host) top = top->parentWidget();
    if (top == this) return false;
    const QObjectList& stack = _host->children();
    // Children are listed bottom to top: with this layer at index 3, input for index 1 is blocked
    // and for index 4 passes.
    return stack.indexOf(top) < stack.indexOf(const_cast<ModalBarrier*>(this));
}

bool ModalBarrier::isInputForThisOrBelow(QObject* receiver) const {
    if (isInputForOthers(receiver)) return true;
    auto* widget = qobject_cast<QWidget*>(receiver);
    return widget && (widget == this || isAncestorOf(widget));
}

bool ModalBarrier::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _host && event->type() == QEvent::Resize) {
        setGeometry(_host->rect());
        return false;
    }
    // With no listener connected, Escape falls through to the ordinary blocking below.
    if (event->type() == QEvent::KeyPress && isVisible() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        isSignalConnected(QMetaMethod::fromSignal(&ModalBarrier::wayOutRequested)) &&
        isInputForThisOrBelow(watched)) {
        emit wayOutRequested();
        return true;
    }
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::TouchBegin:
            if (isVisible() && isInputForOthers(watched)) return true;
            break;
        default:
            break;
    }
    return false;
}
