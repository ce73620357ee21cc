/*
 * Shows the environment check as one modal layer at a time. The start path makes the work folder
 * usable, begins the run and only then opens the dialog, whose content is a view that follows the
 * controller's state. Closing goes through the controller, whose granted request ends in `finish`,
 * as does the end of the success countdown. One shared pointer remembers the open dialog, so
 * `open`, `current` and `finish` work without an instance.
 */
#include "widgets/env_check/env_check_dialog.h"

#include "common/flow_note.h"
#include "styles/app_theme.h"
#include "utils/async.h"
#include "widgets/app_navigator.h"
#include "widgets/env_check/env_controller.h"
#include "widgets/env_check/environment_monitoring_widget.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <memory>

namespace {

// A guarded pointer: it turns null by itself when the dialog is destroyed some other way, so
// `current` gives no dangling pointer.
QPointer<EnvCheckDialog>& shownEnvCheckDialog() {
    static QPointer<EnvCheckDialog> dialog;
    return dialog;
}

}  // namespace

EnvCheckDialog* EnvCheckDialog::open(EnvController& controller, GlobalService& global,
                                     QWidget* context) {
    QWidget* anchor = context ? context : navigatorContext();
    if (!anchor) return nullptr;
    // Only after the anchor is known, so a call without a window leaves an open dialog alone.
    finish();
    auto* dialog = new EnvCheckDialog(anchor->window(), controller, global);
    shownEnvCheckDialog() = dialog;
    return dialog;
}

QCoro::Task<> EnvCheckDialog::startCheck(EnvController& controller, GlobalService& global,
                                         QWidget* context) {
    // The wait below may outlast the widget. `view` tells that it went; the raw `context` then
    // serves only to tell this from a call that passed null.
    const QPointer<QWidget> view(context);
    auto ensuring = controller.ensureWorkDir(context);
    const bool usable = co_await std::move(ensuring);
    // A screen that went while the copy was asked about opens nothing.
    if (!usable || (context && !view)) co_return;
    // No run begins while the PCDN side is stopped: a dialog then would have no steps to
    // show and no status in which it may be closed.
    if (!controller.canBegin()) {
        async::noteFlow(QStringLiteral("environment check: the PCDN side is stopped; no dialog"));
        co_return;
    }
    // The callback is made before the dialog exists, so both share a box that is filled after
    // `open`. If another dialog has replaced this one by the countdown's end, the comparison fails
    // and the newer one stays.
    auto shown = std::make_shared<QPointer<EnvCheckDialog>>();
    async::fireAndForget(controller.onStartOperatingEnvironment([shown] {
        if (*shown && current() == *shown) finish();
    }),
                         QStringLiteral("onStartOperatingEnvironment"));
    *shown = open(controller, global, view);
}

EnvCheckDialog* EnvCheckDialog::current() { return shownEnvCheckDialog(); }

void EnvCheckDialog::finish() {
    if (EnvCheckDialog* dialog = shownEnvCheckDialog()) {
        // Cleared first, so a nested or repeated call finds nothing to close. Deletion is deferred
        // because a click on the dialog's own close cross leads here, and that button is still
        // handling it.
        shownEnvCheckDialog() = nullptr;
        dialog->hide();
        dialog->deleteLater();
    }
}

EnvCheckDialog::EnvCheckDialog(QWidget* host, EnvController& controller, GlobalService& global)
    : ModalBarrier(host, Qt::transparent), _panel(new QWidget(this)) {
    setObjectName(kRouteName);
    AppTheme::makeDarkPanel(_panel, QStringLiteral("envPanel"));
    _panel->setFixedWidth(kPanelWidth);
    auto* layout = new QVBoxLayout(_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Built before the connections below: Qt calls slots in the order they were connected, so the
    // view has rebuilt when `centrePanel` runs.
    layout->addWidget(new EnvironmentMonitoringWidget(controller, global, _panel));
    connect(&controller, &EnvController::closeRequested, this, [] { finish(); });
    // Escape is the close cross's twin: granted or refused by the same rule.
    connect(this, &ModalBarrier::wayOutRequested, this,
            [this, &controller] { controller.onCloseDoalog(this); });
    // After the view's own rebuild, which may have changed the panel's height.
    connect(&controller.state().steps, &ObservableBase::changed, this,
            &EnvCheckDialog::centrePanel);

    auto* fade = new QGraphicsOpacityEffect(_panel);
    _panel->setGraphicsEffect(fade);
    auto* animation = new QPropertyAnimation(fade, "opacity", this);
    animation->setDuration(200);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // Removing the effect also deletes it; at full opacity the panel looks the same without it.
    connect(animation, &QPropertyAnimation::finished, _panel,
            [this] { _panel->setGraphicsEffect(nullptr); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    centrePanel();
    show();
    raise();
}

void EnvCheckDialog::resizeEvent(QResizeEvent* event) {
    ModalBarrier::resizeEvent(event);
    centrePanel();
}

void EnvCheckDialog::centrePanel() {
    // The size must be current before the position is worked out: a 450 wide panel in a 1200 wide
    // layer lands at x = 375.
    _panel->adjustSize();
    _panel->move((width() - _panel->width()) / 2, (height() - _panel->height()) / 2);
}
