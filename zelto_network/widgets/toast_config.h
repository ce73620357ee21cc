#pragma once

#include <QColor>

#include <chrono>

// The kinds of toast, in this order.
enum class ToastType {
    info,
    warning,
    success,
    error,
};

// The settings of one toast: its kind, how long it stays and its fill colour.
struct ToastConfig {
    ToastType type = ToastType::info;
    std::chrono::milliseconds duration{3000};
    QColor primaryColor{0x25, 0x25, 0x25};

    // The colour of the icon and the texts, by kind.
    QColor effectiveForegroundColor() const;

    // Every success notice: 2 s.
    static ToastConfig success();
    // Short warnings: 3 s.
    static ToastConfig shortWarning();
    // Warnings of failed user actions: 5 s.
    static ToastConfig warning();
    // The node controllers' warnings and a failed work-folder preparation: 5 s, grey fill.
    static ToastConfig mutedWarning();
};
