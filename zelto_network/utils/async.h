#pragma once

#include "common/result.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace async {

// Where the failure of a task that nobody awaits goes. The log service points it at
// the component logger; until then it goes to Qt's warning channel.
using FailureSink = std::function<void(const QString& what, const QString& error)>;
void setFailureSink(FailureSink sink);
void reportFailure(const QString& what, const QString& error);

// Starts `task` without waiting for it. Its failure is reported, never thrown
// into the event loop.
template <class T>
void fireAndForget(QCoro::Task<T>&& task, QString what) {
    [](QCoro::Task<T> running, QString label) -> QCoro::Task<> {
        try {
            co_await std::move(running);
        } catch (...) {
            reportFailure(label, currentExceptionFailure().message);
        }
    }(std::move(task), std::move(what));
}

namespace detail {

// Waits for a worker's future and resumes from the event loop, also when the work has
// already ended by the time it is awaited. Awaiting a finished future directly would go on at
// once, inside the call that started the flow: on a loaded machine a tap then runs its whole
// check before the tap returns, and a close right after it finds nothing left to end.
template <class T>
class QueuedFuture {
public:
    explicit QueuedFuture(QFuture<T> future) : _future(std::move(future)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        auto* watcher = new QFutureWatcher<T>();
        QObject::connect(watcher, &QFutureWatcherBase::finished, [watcher, waiting] {
            watcher->deleteLater();
            waiting.resume();
        });
        // A finished future's end is posted to the watcher all the same.
        watcher->setFuture(_future);
    }
    T await_resume() {
        if constexpr (std::is_void_v<T>) {
            _future.waitForFinished();
        } else {
            return _future.result();
        }
    }

private:
    QFuture<T> _future;
};

}  // namespace detail

// Runs blocking `work` in a pool thread and resumes the caller on its own thread with
// the result, always from the event loop.
template <class F>
auto runInWorker(F work) -> QCoro::Task<std::invoke_result_t<F>> {
    detail::QueuedFuture<std::invoke_result_t<F>> finished(QtConcurrent::run(std::move(work)));
    co_return co_await finished;
}

}  // namespace async
