#pragma once

#include "common/result.h"

#include <QString>

#include <type_traits>

// The notes of a start-up phase, logged together at its end, and the guard of its steps.
struct PhaseNotes {
    QString text;

    void note(const QString& line) { text += line + QLatin1Char('\n'); }

    // Runs one step: a failure the step answers, or an error it throws, becomes the note
    // `onError` followed by its text; the phase goes on with its next step.
    template <class Step>
    void guarded(const QString& onError, Step step) {
        Result<> outcome;
        try {
            if constexpr (std::is_void_v<decltype(step())>) {
                step();
            } else {
                outcome = step();
            }
        } catch (...) {
            outcome = currentExceptionFailure();
        }
        if (!outcome) note(onError + outcome.error().message);
    }
};
