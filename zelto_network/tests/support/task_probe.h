#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace testing_support {

// Lets the event loop run until `condition` holds or `guardMs` of real time pass.
inline bool waitUntil(const std::function<bool()>& condition, int guardMs = 10000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > guardMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// A task of no value as one a probe or a runner can watch: true once it has ended.
inline QCoro::Task<bool> ended(QCoro::Task<> task) {
    co_await std::move(task);
    co_return true;
}

// A task started now and watched from outside, so that a test can move the test clock
// while it runs.
template <class T>
class TaskProbe {
public:
    explicit TaskProbe(QCoro::Task<T> task) : _state(std::make_shared<State>()) {
        [](QCoro::Task<T> t, std::shared_ptr<State> state) -> QCoro::Task<> {
            state->value.emplace(co_await std::move(t));
        }(std::move(task), _state);
    }
    bool done() const { return _state->value.has_value(); }
    bool waitDone(int guardMs = 10000) const {
        return waitUntil([this] { return done(); }, guardMs);
    }
    const T& value() const { return *_state->value; }

private:
    struct State {
        std::optional<T> value;
    };
    std::shared_ptr<State> _state;
};

}  // namespace testing_support
