#include "widgets/clock_animation.h"

#include "utils/clock.h"

using namespace std::chrono_literals;

ClockAnimation::ClockAnimation(QObject* parent)
    : QObject(parent), _timer(Clock::instance().createTimer(this)) {
    connect(_timer.get(), &ClockTimer::timeout, this, &ClockAnimation::step);
}

ClockAnimation::~ClockAnimation() = default;

void ClockAnimation::start(std::chrono::milliseconds duration) {
    _startMs = nowMs();
    _durationMs = qMax<qint64>(1, duration.count());
    _progress = 0;
    emit stepped(0);
    _timer->start(16ms, true);
}

void ClockAnimation::stop() { _timer->stop(); }

bool ClockAnimation::isRunning() const { return _timer->isActive(); }

void ClockAnimation::step() {
    _progress = qBound<qreal>(0, static_cast<qreal>(nowMs() - _startMs) / static_cast<qreal>(_durationMs), 1);
    emit stepped(_progress);
    if (_progress >= 1) {
        _timer->stop();
        emit finished();
    }
}
