/*
 * Holds the callback in a function-local static, created on first use.
 */
#include "page/index/splash_progress.h"

std::function<void(double)>& splashProgressCallback() {
    static std::function<void(double)> callback;
    return callback;
}
