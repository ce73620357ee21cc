#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// The operating-area check whose answer moves the PCDN status. Checks can overlap (the
// shell's check at start-up retries for up to 20 s while the user may already have
// tapped the PCDN start, which checks again), so every check takes a new generation and
// reports whether it is still the newest when its answer arrives: the answer of a check
// that a newer one replaced must change nothing.
class AreaCheck {
public:
    AreaCheck() = delete;

    enum class Answer {
        open,     // the area is open
        closed,   // the area is closed
        noReply,  // no try got a reply with code 200
        failed,   // the last try failed; `failure` says why
    };
    struct Outcome {
        Answer answer = Answer::noReply;
        bool current = true;  // no newer check began while this one waited
        QString failure;
        quint64 generation = 0;

        // Whether still no newer check has begun, for a caller that waits again before it
        // acts on the answer.
        bool isStillCurrent() const;

        // The outcome as the console line shows it.
        QString toString() const;
    };

    // The check with up to `tries` attempts.
    static QCoro::Task<Outcome> run(int tries);
};
