/*
 * Starts the timer on construction; its handler shares ownership of the flag and holds the token
 * weakly, so the token may be destroyed before the limit passes.
 */
#include "network/clock_deadline.h"

#include "network/cancel_token.h"

ClockDeadline::ClockDeadline(std::chrono::milliseconds limit, CancelToken* token)
    : _timer(Clock::instance().createTimer()) {
    QObject::connect(_timer.get(), &ClockTimer::timeout, _timer.get(),
                     [expired = _expired, guard = QPointer<CancelToken>(token)] {
                         *expired = true;
                         if (guard) guard->cancel();
                     });
    _timer->start(limit, false);
}

ClockDeadline::~ClockDeadline() { _timer->stop(); }
