#pragma once

#include <QDateTime>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

// A timer made by the clock: the same shape for the system clock and the test clock.
class ClockTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start(std::chrono::milliseconds interval, bool repeating) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
signals:
    void timeout();
};

// The one seam through which every timing rule reads time and waits.
// The system clock is the default; tests install a clock that they advance by hand.
class Clock {
public:
    virtual ~Clock() = default;

    virtual QDateTime now() const = 0;
    virtual std::unique_ptr<ClockTimer> createTimer(QObject* parent = nullptr) = 0;

    static Clock& instance();
    // Replaces the process-wide clock; null restores the system clock.
    static void setInstance(Clock* clock);
};

// Milliseconds since the epoch on the current clock.
qint64 nowMs();

// Completes after `delay` on the current clock.
QCoro::Task<> sleepFor(std::chrono::milliseconds delay);
