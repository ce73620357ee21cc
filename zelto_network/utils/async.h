#pragma once

#include "common/result.h"

#include <QFuture>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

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

// Runs blocking `work` in a pool thread and resumes the caller on its own thread with
// the result.
template <class F>
auto runInWorker(F work) -> QCoro::Task<std::invoke_result_t<F>> {
    QFuture<std::invoke_result_t<F>> future = QtConcurrent::run(std::move(work));
    co_return co_await future;
}

}  // namespace async
