#pragma once

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// The proxy probe before a PCDN start: unless the user turned the warning off, the probe
// runs under a loading overlay that gives way to the proxy warning when it asks. The
// answer (the caller may go on; false, the user chose to turn the proxy off first, ends
// the start), or nothing when no probe ran.
QCoro::Task<std::optional<bool>> probeProxyBeforeStart(QWidget* context);
