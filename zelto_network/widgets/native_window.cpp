#include "widgets/native_window.h"

#include <QWidget>
#include <QWindow>

quintptr nativeWindowOf(const QWidget* widget) {
    const QWidget* top = widget ? widget->window() : nullptr;
    // Asking a widget without one for its handle would create a native window.
    if (!top || !top->windowHandle()) return 0;
    return static_cast<quintptr>(top->windowHandle()->winId());
}
