#pragma once

#include "widgets/modal_barrier.h"

#include <qcoro/qcorotask.h>

class EnvController;
class GlobalService;

// The environment-check dialog "pcdn_check": a modal layer over the window with the dark
// 450-pixel panel of the check's view in its centre, faded in over 200 ms. A tap outside
// the panel does not close it; it closes when the controller grants the close button, or
// by `finish` when the success countdown ends while it is still open.
class EnvCheckDialog : public ModalBarrier {
    Q_OBJECT
public:
    static constexpr int kPanelWidth = 450;
    static inline const QString kRouteName = QStringLiteral("pcdn_check");

    // Shows the dialog in the window of `context` (the navigator's page when null); null
    // when there is no window to show it in.
    static EnvCheckDialog* open(EnvController& controller, GlobalService& global, QWidget* context);

    // How the screens open the check: the work folder made usable (nothing more when it
    // stays unusable, or `context` went meanwhile), the interactive start begun without
    // waiting, then the dialog shown; the success countdown closes that dialog when it is
    // still the one open.
    static QCoro::Task<> startCheck(EnvController& controller, GlobalService& global,
                                    QWidget* context);

    // The dialog that is open, if any.
    static EnvCheckDialog* current();
    // Closes the open dialog; nothing when none is open.
    static void finish();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    EnvCheckDialog(QWidget* host, EnvController& controller, GlobalService& global);
    void centrePanel();

    QWidget* _panel;
};
