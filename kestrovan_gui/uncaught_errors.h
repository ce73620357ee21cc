#pragma once

// The uncaught-error hook for asynchronous work: a task or a future that nobody waits
// for has nobody to see its exception, so these log it ("Tarnel error", the error
// and its stack, through logging::reportUncaughtError) and count it handled. The
// application object does the same for an exception that leaves an event handler
// or a slot.

#include "logger.h"

#include <QApplication>
#include <QFuture>
#include <QFutureWatcher>
#include <QUnhandledException>

#include <QCoro/QCoroTask>

#include <exception>

namespace kestrovan {

namespace detail {
template <class T>
QCoro::Task<> awaitLogged(QCoro::Task<T> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        logging::reportUncaughtError(std::current_exception());
    }
}
}  // namespace detail

// Starts `task` and leaves it running; its result is dropped.
template <class T>
void startDetached(QCoro::Task<T> task) {
    detail::awaitLogged(std::move(task));
}

// Follows `future` without waiting for it; its result is dropped.
template <class T>
void watchDetached(QFuture<T> future) {
    auto* watcher = new QFutureWatcher<T>;
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher] {
        try {
            watcher->future().waitForFinished();
        } catch (const QUnhandledException& wrapped) {
            // A worker's exception of its own kind, wrapped by Qt.
            logging::reportUncaughtError(wrapped.exception() ? wrapped.exception()
                                                             : std::current_exception());
        } catch (...) {
            logging::reportUncaughtError(std::current_exception());
        }
        watcher->deleteLater();
    });
    watcher->setFuture(std::move(future));
}

// The GUI's application: an exception that leaves an event handler or a slot is
// logged instead of ending the program.
class KvApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace kestrovan
