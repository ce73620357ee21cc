/*
 * Picks the window's first size in steps that need both width and height: 1920 × 800 gives 1024 ×
 * 576.
 */
#include "shell/window_size.h"

namespace kestrovan {

QSize initialWindowSize(std::optional<QSize> screen) {
    if (!screen) return kMinimumWindowSize;
    if (screen->width() >= 1600 && screen->height() >= 900) return {1400, 822};
    if (screen->width() >= 1280 && screen->height() >= 720) return {1024, 576};
    return kMinimumWindowSize;
}

}  // namespace kestrovan
