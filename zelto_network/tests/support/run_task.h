#pragma once

#include "support/task_probe.h"

#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>
#include <utility>

namespace testing_support {

// Runs the event loop until `task` completes and gives its value. A task that has not
// finished after `guardMs` of real time throws, so a broken flow fails its test
// instead of hanging the suite.
template <class T>
T runTask(QCoro::Task<T> task, int guardMs = 20000) {
    std::optional<T> result;
    std::exception_ptr failure;
    bool done = false;
    QEventLoop loop;
    [](QCoro::Task<T> t, std::optional<T>& out, std::exception_ptr& err, bool& finished,
       QEventLoop& l) -> QCoro::Task<> {
        try {
            out.emplace(co_await std::move(t));
        } catch (...) {
            err = std::current_exception();
        }
        finished = true;
        l.quit();
    }(std::move(task), result, failure, done, loop);
    if (!done) {
        QTimer::singleShot(guardMs, &loop, [&loop] { loop.exit(1); });
        loop.exec();
    }
    if (failure) std::rethrow_exception(failure);
    if (!done) throw std::runtime_error("task did not finish in time");
    return std::move(*result);
}

inline void runTask(QCoro::Task<> task, int guardMs = 20000) {
    runTask<bool>(ended(std::move(task)), guardMs);
}

}  // namespace testing_support
