/*
 * Reports progress from 0 to 1 over a duration, timed by the application's Clock: each single-shot
 * timeout works out the progress from the time passed and arms the next, so late frames do not
 * stretch the run.
 */
#include "widgets/clock_animation.h"

#include "common/clock.h"

using namespace std::chrono_literals;

ClockAnimation::ClockAnimation(QObject* parent)
    : QObject(parent), _timer(Clock::instance().createTimer(this)) {
    connect(_timer.get(), &ClockTimer::timeout, this, &ClockAnimation::step);
}

ClockAnimation::~ClockAnimation() = default;

void ClockAnimation::start(std::chrono::milliseconds duration) {
    _startMs = nowMs();
    // At least 1 ms, since step divides by it.
    _durationMs = qMax<qint64>(1, duration.count());
    _progress = 0;
    emit stepped(0);
    scheduleNextStep();
}

// Frames every 16 ms, the last one exactly at the end.
void ClockAnimation::scheduleNextStep() {
    const qint64 remaining = _startMs + _durationMs - nowMs();
    // With 5 ms left the timer waits 5, not 16; when time is up, 1.
    _timer->start(std::chrono::milliseconds(qBound<qint64>(qint64{1}, remaining, qint64{16})),
                  false);
}

void ClockAnimation::stop() { _timer->stop(); }

bool ClockAnimation::isRunning() const { return _timer->isActive(); }

void ClockAnimation::step() {
    _progress = qBound<qreal>(
        0, static_cast<qreal>(nowMs() - _startMs) / static_cast<qreal>(_durationMs), 1);
    // Listeners get the value 1 before `finished`.
    emit stepped(_progress);
    if (_progress >= 1) {
        emit finished();
    } else {
        scheduleNextStep();
    }
}
