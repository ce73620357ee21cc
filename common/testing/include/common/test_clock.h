#pragma once

#include "common/clock.h"

#include <QDateTime>

#include <chrono>
#include <cstdint>
#include <set>

// A clock that stands still until the test advances it. `advance` fires every due
// timer in time order (ties in creation order) and lets the event loop settle after
// each, so hours of timers run in milliseconds and always in the same order.
// Installs itself as the process clock for its lifetime.
class TestClock final : public Clock {
public:
    explicit TestClock(QDateTime start = QDateTime(QDate(2026, 12, 15), QTime(9, 0)));
    ~TestClock() override;

    QDateTime now() const override { return _now; }
    std::unique_ptr<ClockTimer> createTimer(QObject* parent = nullptr) override;

    void advance(std::chrono::milliseconds by);
    void setNow(const QDateTime& now) { _now = now; }
    // Lets queued events and resumed coroutines run without moving time.
    static void settle();
    int activeTimerCount() const;

private:
    friend class TestTimer;
    QDateTime _now;
    std::uint64_t _nextSequence = 0;
    std::set<class TestTimer*> _timers;
};
