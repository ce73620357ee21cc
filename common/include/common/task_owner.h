#pragma once

// The owner of long-running coroutines. A loop that runs for the life of an object (a
// poll, an update watch) waits only through that object's TaskOwner: when the owner
// goes, or `end()` is called, every wait still pending ends at once and gives false, so
// the loop returns and its frame is freed there and then. Nothing stays suspended on a
// signal whose sender has gone, and nothing resumes later into an object that has gone.
//
//     auto tick = m_owner.signal(m_timer.get(), &ClockTimer::timeout);
//     if (!co_await tick) co_return;
//
// A wait that gives false comes from inside the owner's end: the loop returns at once
// and touches nothing of the object that owned it. `nextSignal` is the same wait with no
// owner but the sender: it ends when the sender goes (a dialog deleted with its window).
//
// A flow that waits for another task (a check, a command, a dialog's answer) through its
// owner gets its value while the owner lives, and nothing when the owner ends first: the
// task runs on to its own end, and that ending is dropped and noted, never shown.
//
//     auto checking = m_owner.wait(AreaCheck::run(3), QStringLiteral("area check"));
//     const std::optional<Outcome> outcome = co_await std::move(checking);
//     if (!outcome) co_return;

#include "common/clock.h"
#include "common/flow_note.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace async {

namespace detail {

// One pending wait for a signal; it lives in the waiting coroutine's frame. `anchor`
// going ends it as the sender going does.
template <class Sender, class Signal>
class SignalWait {
public:
    SignalWait(QObject* anchor, Sender* sender, Signal signal)
        : m_anchor(anchor), m_sender(sender), m_signal(signal) {}
    // GCC copies an awaited lvalue before it suspends; a copy shares nothing then.
    SignalWait(const SignalWait&) = default;
    SignalWait& operator=(const SignalWait&) = delete;
    ~SignalWait() { disconnectAll(); }

    bool await_ready() const noexcept { return m_anchor.isNull() || m_sender.isNull(); }

    void await_suspend(std::coroutine_handle<> waiting) {
        m_waiting = waiting;
        QObject* anchor = m_anchor.data();
        // The signal comes through the event loop as QCoro's own signal waits do; the
        // ends come at once, while the owner or the sender is still going.
        // The slot takes none of the signal's arguments: a queued call passes a private
        // signal's tag as a null reference.
        m_connections[0] = QObject::connect(
            m_sender.data(), m_signal, anchor, [this] { finish(true); }, Qt::QueuedConnection);
        m_connections[1] = QObject::connect(
            anchor, &QObject::destroyed, anchor, [this] { finish(false); }, Qt::DirectConnection);
        m_connections[2] = QObject::connect(
            m_sender.data(), &QObject::destroyed, anchor, [this] { finish(false); },
            Qt::DirectConnection);
    }

    // True when the signal came; false when the owner ended or the sender went first.
    bool await_resume() const noexcept { return m_fired; }

private:
    void disconnectAll() {
        for (QMetaObject::Connection& connection : m_connections) QObject::disconnect(connection);
    }
    void finish(bool fired) {
        disconnectAll();
        m_fired = fired;
        std::exchange(m_waiting, {}).resume();
    }

    QPointer<QObject> m_anchor;
    QPointer<Sender> m_sender;
    Signal m_signal;
    QMetaObject::Connection m_connections[3];
    std::coroutine_handle<> m_waiting;
    bool m_fired = false;
};

// One wait for a task through an owner. The task runs in a runner of its own, which
// outlives the wait when the owner ends first; what both share lives in `Shared`.
template <class T>
class TaskWait {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    struct Shared {
        std::optional<Value> value;
        std::exception_ptr error;
        bool done = false;
        bool abandoned = false;
        std::coroutine_handle<> waiting;
        QString what;
    };

public:
    using Answer = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

    TaskWait(QObject* anchor, QCoro::Task<T> task, QString what)
        : m_anchor(anchor), m_shared(std::make_shared<Shared>()) {
        m_shared->what = std::move(what);
        run(std::move(task), m_shared);
    }
    // GCC copies an awaited lvalue before it suspends; the copy shares the task's state.
    TaskWait(const TaskWait& other) : m_anchor(other.m_anchor), m_shared(other.m_shared) {}
    TaskWait& operator=(const TaskWait&) = delete;
    ~TaskWait() { QObject::disconnect(m_ended); }

    bool await_ready() const noexcept { return m_shared->done || m_anchor.isNull(); }

    void await_suspend(std::coroutine_handle<> waiting) {
        m_shared->waiting = waiting;
        QObject* anchor = m_anchor.data();
        m_ended = QObject::connect(
            anchor, &QObject::destroyed, anchor,
            [shared = m_shared] {
                shared->abandoned = true;
                std::exchange(shared->waiting, {}).resume();
            },
            Qt::DirectConnection);
    }

    // The task's value (true for a task without one) when it ended while the owner lived;
    // nothing (false) when the owner ended first. A failure of the task is thrown here.
    Answer await_resume() {
        QObject::disconnect(m_ended);
        if (m_shared->done && !m_shared->abandoned && !m_anchor.isNull()) {
            if (m_shared->error) std::rethrow_exception(m_shared->error);
            if constexpr (std::is_void_v<T>)
                return true;
            else
                return std::move(*m_shared->value);
        }
        if (m_shared->done) dropped(*m_shared);
        m_shared->abandoned = true;
        if constexpr (std::is_void_v<T>)
            return false;
        else
            return std::nullopt;
    }

private:
    static QCoro::Task<> run(QCoro::Task<T> task, std::shared_ptr<Shared> shared) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                shared->value.emplace();
            } else {
                T value = co_await std::move(task);
                shared->value.emplace(std::move(value));
            }
        } catch (...) {
            shared->error = std::current_exception();
        }
        shared->done = true;
        if (shared->waiting)
            std::exchange(shared->waiting, {}).resume();
        else if (shared->abandoned)
            dropped(*shared);
    }
    static void dropped(const Shared& shared) {
        noteFlow(shared.what + QStringLiteral(": ended after its owner; the ending is dropped"));
    }

    QPointer<QObject> m_anchor;
    std::shared_ptr<Shared> m_shared;
    QMetaObject::Connection m_ended;
};

}  // namespace detail

// Waits for `signal` of `sender`: true when it came, false when the sender went first.
// Name it before awaiting it.
template <class Sender, class Signal>
[[nodiscard]] detail::SignalWait<Sender, Signal> nextSignal(Sender* sender, Signal signal) {
    return {sender, sender, signal};
}

class TaskOwner {
public:
    TaskOwner() : m_anchor(std::make_unique<QObject>()) {}
    ~TaskOwner() { end(); }
    TaskOwner(const TaskOwner&) = delete;
    TaskOwner& operator=(const TaskOwner&) = delete;

    // Ends every pending wait (each gives false) and every later one (at once).
    void end() { m_anchor.reset(); }
    bool ended() const { return !m_anchor; }

    // Waits for `signal` of `sender`: true when it came, false when the owner ended or
    // the sender went first. Name it before awaiting it.
    template <class Sender, class Signal>
    [[nodiscard]] detail::SignalWait<Sender, Signal> signal(Sender* sender, Signal signal) const {
        return {m_anchor.get(), sender, signal};
    }

    // Waits for `task` (started already, as every task is): its value when it ends while the
    // owner lives; nothing (false for a task without a value) when the owner ends first,
    // the task then running on and its ending dropped and noted under `what`. Name it
    // before awaiting it.
    template <class T>
    [[nodiscard]] detail::TaskWait<T> wait(QCoro::Task<T> task, QString what) const {
        return {m_anchor.get(), std::move(task), std::move(what)};
    }

    // Completes after `delay` on the current clock: true then, false when the owner
    // ended first.
    [[nodiscard]] QCoro::Task<bool> sleep(std::chrono::milliseconds delay) const {
        std::unique_ptr<ClockTimer> timer = Clock::instance().createTimer();
        timer->start(delay, false);
        auto timeout = signal(timer.get(), &ClockTimer::timeout);
        co_return co_await timeout;
    }

private:
    // Going, it tells every pending wait (`reset` clears the pointer first, so a loop
    // resumed from here sees the owner ended).
    std::unique_ptr<QObject> m_anchor;
};

}  // namespace async
