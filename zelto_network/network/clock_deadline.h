#pragma once

#include "common/clock.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class CancelToken;

// A time limit on the clock seam: when it passes, `token` (if any) is cancelled and
// `expired()` turns true. Stops with the object.
class ClockDeadline {
public:
    ClockDeadline(std::chrono::milliseconds limit, CancelToken* token = nullptr);
    ~ClockDeadline();
    ClockDeadline(const ClockDeadline&) = delete;
    ClockDeadline& operator=(const ClockDeadline&) = delete;

    bool expired() const { return *_expired; }

private:
    std::unique_ptr<ClockTimer> _timer;
    std::shared_ptr<bool> _expired = std::make_shared<bool>(false);
};

// Signals the end of a task that runs on without its waiter.
class TaskFinished : public QObject {
    Q_OBJECT
signals:
    void finished();
};

// The value of `task`, or nothing when `limit` passes on the clock first; the task
// then runs on to its end unobserved.
template <class T>
QCoro::Task<std::optional<T>> awaitWithin(QCoro::Task<T> task, std::chrono::milliseconds limit) {
    struct State {
        std::optional<T> value;
        bool done = false;
        TaskFinished notifier;
    };
    auto state = std::make_shared<State>();
    [](QCoro::Task<T> running, std::shared_ptr<State> s) -> QCoro::Task<> {
        s->value.emplace(co_await std::move(running));
        s->done = true;
        emit s->notifier.finished();
    }(std::move(task), state);
    if (state->done) co_return std::move(state->value);

    std::unique_ptr<ClockTimer> timer = Clock::instance().createTimer();
    QObject::connect(timer.get(), &ClockTimer::timeout, &state->notifier, &TaskFinished::finished);
    timer->start(limit, false);
    co_await qCoro(&state->notifier, &TaskFinished::finished);
    timer->stop();
    if (!state->done) co_return std::nullopt;
    co_return std::move(state->value);
}
