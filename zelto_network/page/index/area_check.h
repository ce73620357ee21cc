#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class GlobalService;

// The operating-area check whose answer moves the PCDN status. Checks can overlap (the
// shell's check at start-up retries for up to 20 s while the user may already have
// tapped the PCDN start, which checks again), and a start can begin while one waits (the
// card's start runs no check of its own), so every check takes a claim on the PCDN status
// and reports whether it still holds it when its answer arrives: the answer of a check
// that a newer check or a start overtook must change nothing.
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
        bool current = true;  // no newer check or start began while this one waited
        QString failure;
        quint64 claim = 0;

        // Whether still no newer check or start has begun, for a caller that waits again
        // before it acts on the answer.
        bool isStillCurrent(const GlobalService& global) const;

        // The outcome as the console line shows it.
        QString toString() const;
    };

    // The check with up to `tries` attempts, claiming `global`'s PCDN status.
    static QCoro::Task<Outcome> run(GlobalService& global, int tries);
};
