/*
 * Turns left-button releases on a widget into calls of a callback, through an event filter that
 * the constructor installs. The filter is a child of the widget, which therefore owns the pointer
 * that install returns.
 */
#include "page/home/tap_target.h"

#include <QMouseEvent>
#include <QWidget>

TapTarget* TapTarget::install(QWidget* widget, std::function<void()> onTap) {
    return new TapTarget(widget, std::move(onTap));
}

TapTarget::TapTarget(QWidget* widget, std::function<void()> onTap)
    : QObject(widget), _widget(widget), _onTap(std::move(onTap)) {
    widget->setCursor(Qt::PointingHandCursor);
    widget->installEventFilter(this);
}

bool TapTarget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _widget && event->type() == QEvent::MouseButtonRelease && _enabled) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Qt sends the release to the widget that was pressed even when the pointer has left it,
        // so the position is tested to let a user drag off and cancel.
        if (mouse->button() == Qt::LeftButton &&
            _widget->rect().contains(mouse->position().toPoint())) {
            _onTap();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TapTarget::setEnabled(bool enabled) {
    _enabled = enabled;
    _widget->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
}
