/*
 * Keeps at most one current toast for the whole program, in a file-level pointer that turns null
 * by itself when the toast is destroyed. The named variants pick a configuration and translate
 * where needed, then all end in `show`. `show` clears the old toast, finds the window and parents
 * a new view to it; the view's `expired` signal later leads back to `dismiss`.
 */
#include "widgets/toast_helper.h"

#include "l10n/translation.h"
#include "services/ui_port.h"
#include "widgets/app_navigator.h"
#include "widgets/toast_view.h"

#include <QApplication>
#include <QPointer>

namespace {
QPointer<ToastView> currentToast;  // the marker: present from show until forgotten
}  // namespace

void ToastHelper::show(QWidget* context, const ToastConfig& config, const QString& message,
                       const QString& title) {
    // Comes before the window is looked up, so the old toast goes even when there is no window for
    // the new one.
    if (currentToast) dismiss();
    QWidget* anchor = context ? context : navigatorContext();
    QWidget* host = anchor ? anchor->window() : nullptr;
    if (!host) return;
    auto* view = new ToastView(config, message, title, host);
    currentToast = view;
    QObject::connect(view, &ToastView::expired, view, [view] {
        // A toast that is no longer current may still expire before its deferred deletion; it then
        // removes only itself and leaves its successor on screen.
        if (currentToast == view) {
            dismiss();
        } else {
            view->deleteLater();
        }
    });
    view->show();
    view->raise();
}

void ToastHelper::showSuccess(QWidget* context, const QString& message, const QString& title) {
    show(context, ToastConfig::success(), message, title);
}

void ToastHelper::showMutedWarning(QWidget* context, const QString& messageKey,
                                   const QString& titleKey) {
    show(context, ToastConfig::mutedWarning(), l10n::text(messageKey), l10n::text(titleKey));
}

void ToastHelper::showNodeEmpty(QWidget* context) {
    showMutedWarning(context, QString::fromLatin1(kNodeEmptyMessageKey),
                     QString::fromLatin1(kNodeEmptyTitleKey));
}

void ToastHelper::showStopLeft(QWidget* context, const QString& left) {
    // `left` fills the place marker in the translated message.
    show(context, ToastConfig::warning(),
         l10n::text(QStringLiteral("pcdn_stop_still_running")).arg(left),
         l10n::text(QStringLiteral("msg_dialog_error")));
}

void ToastHelper::dismiss() {
    // Cleared first, so `current` gives null at once although the widgets are deleted later.
    currentToast = nullptr;
    // The toast may sit in another window than the next one will, so all top-level windows are
    // searched. Direct children are enough, because `show` parents each toast to a window itself.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        for (ToastView* toast :
             window->findChildren<ToastView*>(QString(), Qt::FindDirectChildrenOnly)) {
            toast->hide();
            toast->deleteLater();
        }
    }
}

ToastView* ToastHelper::current() { return currentToast; }
