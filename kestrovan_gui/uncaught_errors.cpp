/*
 * Runs each event delivery inside a catch-all, so a throwing handler yields reportUncaughtError's
 * result instead.
 */
#include "uncaught_errors.h"

namespace kestrovan {

bool KvApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        return logging::reportUncaughtError(std::current_exception());
    }
}

}  // namespace kestrovan
