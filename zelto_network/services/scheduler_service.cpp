#include "services/scheduler_service.h"

#include "common/clock.h"

SchedulerService::SchedulerService(QObject* parent) : QObject(parent) {}

SchedulerService::~SchedulerService() {
    for (ClockTimer* timer : std::as_const(_tasks)) delete timer;
}

void SchedulerService::schedulePeriodicTask(const QString& name, std::chrono::milliseconds period,
                                            std::function<void()> callback) {
    cancelTask(name);
    std::unique_ptr<ClockTimer> timer = Clock::instance().createTimer();
    ClockTimer* raw = timer.get();
    connect(raw, &ClockTimer::timeout, this, [this, name, raw, callback = std::move(callback)] {
        // A tick of a timer whose name was cancelled or refiled stops that timer.
        if (_tasks.value(name) != raw) {
            raw->stop();
            return;
        }
        callback();
    });
    raw->start(period, true);
    _tasks.insert(name, timer.release());
}

void SchedulerService::cancelTask(const QString& name) {
    ClockTimer* timer = _tasks.take(name);
    if (timer) retire(std::unique_ptr<ClockTimer>(timer));
}

// A task may be cancelled from inside its own tick: the timer stops now and goes away
// once its signal has returned.
void SchedulerService::retire(std::unique_ptr<ClockTimer> timer) {
    timer->stop();
    timer.release()->deleteLater();
}
