#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class AppController;

// How the update controller reaches the screens, which live in the layer above it: the
// application registers its implementation at start-up. Without one no page is on screen
// and no update dialog opens.
class AppUpdateDialogs {
public:
    virtual ~AppUpdateDialogs() = default;

    // Whether a page of the window is on screen to hold a dialog.
    virtual bool hasPage() const = 0;
    // The full-update dialog in its prompt mode, modal over the page, reading the
    // controller's versions and reply; completes when the dialog has closed.
    virtual QCoro::Task<> showUpdateDialog(AppController& controller) = 0;
    // The hot-update dialog for the downloaded package `fileName`; without `isForceUpdate`
    // it can be skipped. Completes when the dialog has closed.
    virtual QCoro::Task<> showHotUpdateDialog(bool isForceUpdate, QString fileName) = 0;
};
