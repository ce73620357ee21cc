/*
 * Puts a caller-made panel in the middle of a modal layer and reports its end once. `open`
 * constructs the layer first, because the panel needs it as parent, then sizes and centres the
 * panel before anything is shown. A button inside the panel gets back to the dialog through `of`,
 * which climbs the parent chain, and ends it with `finish`. `finish` and the destructor share
 * `_finished`, so `closed` is not emitted twice.
 */
#include "widgets/panel_dialog.h"

#include "widgets/app_navigator.h"
#include "widgets/close_cross_button.h"

#include <QEvent>

PanelDialog* PanelDialog::open(QWidget* context, const QString& name,
                               const PanelFactory& makePanel) {
    QWidget* anchor = context ? context : navigatorContext();
    if (!anchor) return nullptr;
    auto* dialog = new PanelDialog(anchor->window(), name);
    // The factory must return a widget, since the next line sizes it at once.
    dialog->_panel = makePanel(dialog);
    dialog->_panel->adjustSize();
    dialog->centrePanel();
    dialog->show();
    dialog->raise();
    return dialog;
}

PanelDialog* PanelDialog::of(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* dialog = qobject_cast<PanelDialog*>(w)) return dialog;
    }
    return nullptr;
}

CloseCrossButton* PanelDialog::closeMark(QWidget* panel, int iconSize, const QString& name) {
    auto* close = new CloseCrossButton(iconSize, 6, QColor(0xB0, 0xB0, 0xB0), panel);
    close->setObjectName(name);
    close->setCursor(Qt::PointingHandCursor);
    QObject::connect(close, &QAbstractButton::clicked, panel, [panel] {
        if (PanelDialog* dialog = PanelDialog::of(panel)) dialog->finish();
    });
    return close;
}

PanelDialog::PanelDialog(QWidget* host, const QString& name)
    : ModalBarrier(host, QColor(0, 0, 0, 140)) {
    setObjectName(name);
}

PanelDialog::~PanelDialog() {
    if (!_finished) {
        _finished = true;
        emit closed();
    }
}

void PanelDialog::finish() {
    if (_finished) return;
    // Set before `hide` and the signal, so a slot that calls `finish` again returns at once and
    // the destructor stays silent.
    _finished = true;
    hide();
    emit closed();
    // Deferred, because the call may come from the click of a button inside this dialog, which
    // must outlive its own signal.
    deleteLater();
}

void PanelDialog::resizeEvent(QResizeEvent* event) {
    ModalBarrier::resizeEvent(event);
    centrePanel();
}

bool PanelDialog::eventFilter(QObject* watched, QEvent* event) {
    // A panel whose content grows or shrinks stays centred.
    if (watched == _panel && event->type() == QEvent::Resize) centrePanel();
    return ModalBarrier::eventFilter(watched, event);
}

void PanelDialog::centrePanel() {
    // A resize can arrive before `open` has set the panel.
    if (!_panel) return;
    _panel->move((width() - _panel->width()) / 2, (height() - _panel->height()) / 2);
}
