#pragma once

#include "widgets/toast_config.h"

#include <QString>

class QWidget;
class ToastView;

// The one short-lived notice in the window's top right corner. A new toast replaces the
// one on screen; each closes by itself after its display time.
class ToastHelper {
public:
    ToastHelper() = delete;

    // Shows `title` over `message` (both as given: callers translate first) in the window
    // of `context`, or of the navigator's page when null.
    static void show(QWidget* context, const ToastConfig& config, const QString& message,
                     const QString& title);
    static void showSuccess(QWidget* context, const QString& message, const QString& title);
    // The node controllers' grey warning, 5 seconds; both texts are translation keys.
    static void showMutedWarning(QWidget* context, const QString& messageKey,
                                 const QString& titleKey);
    // That warning for a node's page that is not known (no node id, or no address).
    static void showNodeEmpty(QWidget* context);
    // A stop of the PCDN side that left something running: the error toast naming it
    // (`left` as the stop gives it, "agent.exe; kestrovand.exe").
    static void showStopLeft(QWidget* context, const QString& left);
    // Forgets the current toast and removes every toast on screen.
    static void dismiss();

    // The toast on screen, or null.
    static ToastView* current();
};
