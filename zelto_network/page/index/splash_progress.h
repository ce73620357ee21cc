#pragma once

#include <functional>

// The process-wide progress callback of the splash screen: a fraction from 0 to 1.
// The splash sets it when it starts; the agent download of the second start-up phase
// reports through it. It is never cleared; a value that arrives after the splash went
// away is ignored by the splash itself.
std::function<void(double)>& splashProgressCallback();
