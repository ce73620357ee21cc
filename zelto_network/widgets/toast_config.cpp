/*
 * Maps each kind of toast to its foreground colour and holds the ready-made settings. The
 * foreground follows the kind alone, so the two 5-second warnings differ only in their fill.
 */
#include "widgets/toast_config.h"

#include "styles/app_colors.h"

using namespace std::chrono_literals;

QColor ToastConfig::effectiveForegroundColor() const {
    switch (type) {
        case ToastType::info:
            return QColor(0x21, 0x96, 0xF3);
        case ToastType::warning:
            return AppColors::accent;
        case ToastType::success:
            return QColor(0x4C, 0xAF, 0x50);
        case ToastType::error:
            return QColor(0xF4, 0x43, 0x36);
    }
    // Reached only by a value outside the enumerators, since the switch covers all four.
    return Qt::white;
}

// The values follow the field order of the struct: kind, duration, fill. Seconds convert to
// milliseconds without loss, so 2s is stored as 2000.
ToastConfig ToastConfig::success() { return {ToastType::success, 2s, AppColors::toastFill}; }
ToastConfig ToastConfig::shortWarning() { return {ToastType::warning, 3s, AppColors::toastFill}; }
ToastConfig ToastConfig::warning() { return {ToastType::warning, 5s, AppColors::toastFill}; }
ToastConfig ToastConfig::mutedWarning() { return {ToastType::warning, 5s, AppColors::toastMuted}; }
