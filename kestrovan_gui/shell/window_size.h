#pragma once

// The window's first size, from the full frame of the screen that holds it.

#include <QSize>

#include <optional>

namespace kestrovan {

inline constexpr QSize kMinimumWindowSize{750, 450};

// At least 1600 × 900: 1400 × 822; else at least 1280 × 720: 1024 × 576; else (or
// with no screen) 750 × 450.
QSize initialWindowSize(std::optional<QSize> screen);

}  // namespace kestrovan
