/*
 * Moves time by hand for tests: timers register with the clock, and advance() jumps from one due
 * time to the next, emitting each timeout itself. Timer and clock may go in either order, since a
 * timer's destructor takes it out of the clock's set and the clock's destructor clears each
 * timer's back pointer.
 */
#include "common/test_clock.h"

#include <QCoreApplication>
#include <QEventLoop>

class TestTimer final : public ClockTimer {
public:
    TestTimer(TestClock* clock, QObject* parent) : ClockTimer(parent), _clock(clock) {
        _clock->_timers.insert(this);
    }
    ~TestTimer() override {
        if (_clock) _clock->_timers.erase(this);
    }

    void start(std::chrono::milliseconds interval, bool repeating) override {
        // A timer that outlived its clock (a command of an earlier test still running)
        // never fires.
        if (!_clock) return;
        _interval = std::max<qint64>(interval.count(), 0);
        _repeating = repeating;
        _due = _clock->_now.toMSecsSinceEpoch() + _interval;
        _sequence = _clock->_nextSequence++;
        _active = true;
    }
    void stop() override { _active = false; }
    bool isActive() const override { return _active; }

    TestClock* _clock;  // null once the clock is gone
    qint64 _interval = 0;
    qint64 _due = 0;
    std::uint64_t _sequence = 0;
    bool _repeating = false;
    bool _active = false;
};

TestClock::TestClock(QDateTime start) : _now(std::move(start)) { Clock::setInstance(this); }

TestClock::~TestClock() {
    for (TestTimer* timer : _timers) {
        timer->_active = false;
        timer->_clock = nullptr;
    }
    Clock::setInstance(nullptr);
}

std::unique_ptr<ClockTimer> TestClock::createTimer(QObject* parent) {
    return std::make_unique<TestTimer>(this, parent);
}

void TestClock::settle() {
    // Work queued in one pass, such as by a resumed coroutine, gets its turn in a later one.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

int TestClock::activeTimerCount() const {
    int count = 0;
    for (TestTimer* timer : _timers) count += timer->_active ? 1 : 0;
    return count;
}

void TestClock::advance(std::chrono::milliseconds by) {
    const qint64 target = _now.toMSecsSinceEpoch() + by.count();
    settle();
    for (;;) {
        // The search starts afresh after each timeout, because a handler may start, stop or
        // destroy timers.
        TestTimer* next = nullptr;
        for (TestTimer* timer : _timers) {
            if (!timer->_active || timer->_due > target) continue;
            if (!next || timer->_due < next->_due ||
                (timer->_due == next->_due && timer->_sequence < next->_sequence)) {
                next = timer;
            }
        }
        if (!next) break;
        _now = QDateTime::fromMSecsSinceEpoch(next->_due);
        if (next->_repeating) {
            // Rearming comes before the emit, as a handler may stop or delete the timer. The step
            // is at least 1 ms, so a zero interval can't hold the loop at one instant:
            // advance(3ms) fires such a timer at 0, 1, 2 and 3 ms.
            next->_due += std::max<qint64>(next->_interval, 1);
            next->_sequence = _nextSequence++;
        } else {
            next->_active = false;
        }
        emit next->timeout();
        settle();
    }
    _now = QDateTime::fromMSecsSinceEpoch(target);
    settle();
}
