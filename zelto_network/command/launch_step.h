#pragma once

#include "common/result.h"

#include <QString>

#include <type_traits>

// The guard of one start-up step: a failure the step answers, or an error it throws,
// becomes the note `onError` followed by its text; the phase goes on with its next step.
template <class Step, class Note>
void guardedStep(const QString& onError, Step step, Note note) {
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
