/*
 * Supplies the time and the timers for code that asks Clock::instance(): the installed clock when
 * there is one, else a system clock built on QDateTime and QTimer. nowMs() and sleepFor() look the
 * clock up on each call, so a replacement serves the calls made after it. A timer already created
 * stays with the clock that made it.
 */
#include "common/clock.h"

#include <QPointer>
#include <QTimer>

#include <qcoro/qcorosignal.h>

namespace {

class SystemTimer final : public ClockTimer {
public:
    explicit SystemTimer(QObject* parent) : ClockTimer(parent) {
        _timer.setTimerType(Qt::CoarseTimer);
        connect(&_timer, &QTimer::timeout, this, &ClockTimer::timeout);
    }
    void start(std::chrono::milliseconds interval, bool repeating) override {
        _timer.setSingleShot(!repeating);
        _timer.start(interval);
    }
    void stop() override { _timer.stop(); }
    bool isActive() const override { return _timer.isActive(); }

private:
    QTimer _timer;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    std::unique_ptr<ClockTimer> createTimer(QObject* parent) override {
        return std::make_unique<SystemTimer>(parent);
    }
};

SystemClock& systemClock() {
    static SystemClock clock;
    return clock;
}

Clock* current = nullptr;

}  // namespace

Clock& Clock::instance() { return current ? *current : systemClock(); }

// Only the pointer is kept: the caller owns the clock and must set another, or null, before it
// goes.
void Clock::setInstance(Clock* clock) { current = clock; }

qint64 nowMs() { return Clock::instance().now().toMSecsSinceEpoch(); }

QCoro::Task<> sleepFor(std::chrono::milliseconds delay) {
    auto timer = Clock::instance().createTimer();
    QPointer<ClockTimer> guard = timer.get();
    timer->start(delay, false);
    co_await qCoro(timer.get(), &ClockTimer::timeout);
}
