#pragma once

#include <QtGlobal>

class QWidget;

// The native handle of the top-level window that holds `widget` (an HWND on Windows),
// for a program started through the shell to own its consent prompt; 0 when the window
// has no native window yet or there is no widget.
quintptr nativeWindowOf(const QWidget* widget);
