/*
 * Puts a busy overlay over a window and takes it away again, at the latest in the destructor. The
 * flag, not the pointer, decides whether show and hide act. If the overlay is deleted elsewhere,
 * the QPointer turns null while the flag stays set until hide.
 */
#include "widgets/loading_indicator.h"

#include "l10n/translation.h"
#include "widgets/app_navigator.h"
#include "widgets/loading_overlay_view.h"

LoadingIndicator::~LoadingIndicator() { hide(); }

bool LoadingIndicator::show(QWidget* context, const QString& message, bool showText) {
    if (_isShowing) return true;
    QWidget* host = context ? context->window() : nullptr;
    if (!host) return false;
    const QString text =
        message == QLatin1String("loading") ? l10n::text(QStringLiteral("loading")) : message;
    auto* view = new LoadingOverlayView(host, text, showText);
    view->show();
    view->raise();
    view->setFocus();
    _overlayEntry = view;
    _isShowing = true;
    return true;
}

void LoadingIndicator::hide() {
    if (!_isShowing) return;
    if (_overlayEntry) {
        _overlayEntry->hide();
        // Hidden at once but deleted from the event loop, so a handler of the overlay itself may
        // still be running.
        _overlayEntry->deleteLater();
    }
    _overlayEntry = nullptr;
    _isShowing = false;
}

bool LoadingIndicator::showWithGet(const QString& message) {
    QWidget* context = navigatorContext();
    if (!context) return false;
    return show(context, message, true);
}

LoadingOverlayView* LoadingIndicator::overlay() const { return _overlayEntry; }
