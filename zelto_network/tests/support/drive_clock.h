#pragma once

#include "common/test_clock.h"
#include "support/task_probe.h"

#include <QElapsedTimer>

#include <chrono>
#include <functional>

namespace testing_support {

// Lets the stand-ins run in real time while the test clock moves 100 ms per 20 ms, so the
// waits of a flow pass quickly while a command's time limit stays seconds away.
inline bool driveUntil(TestClock& clock, const std::function<bool()>& condition,
                       int guardMs = 30000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > guardMs) return false;
        if (waitUntil(condition, 20)) break;
        clock.advance(std::chrono::milliseconds(100));
    }
    return true;
}

}  // namespace testing_support
