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

#include "common/clock.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <memory>
#include <utility>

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
