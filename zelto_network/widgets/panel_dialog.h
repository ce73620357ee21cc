#pragma once

#include "widgets/modal_barrier.h"

#include <functional>

class CloseCrossButton;

// A modal layer over the window with one panel in its centre, as the update, device and
// notice dialogs show theirs. A tap outside the panel does nothing: the dialog closes only
// through `finish`, which its panel's own buttons and close marks call.
class PanelDialog : public ModalBarrier {
    Q_OBJECT
public:
    using PanelFactory = std::function<QWidget*(QWidget* parent)>;

    // Shows the panel that `makePanel` builds (as a child of the dialog) over the window of
    // `context`, or of the navigator's page when null; null when there is no window.
    static PanelDialog* open(QWidget* context, const QString& name, const PanelFactory& makePanel);
    // The dialog that holds `widget`, or null.
    static PanelDialog* of(QWidget* widget);
    // A panel's grey close mark of `iconSize`, named `name`: it finishes the dialog that
    // holds `panel`.
    static CloseCrossButton* closeMark(QWidget* panel, int iconSize, const QString& name);

    // A dialog destroyed without `finish` (its window went) still tells its end.
    ~PanelDialog() override;

    QWidget* panel() const { return _panel; }
    // Hides the dialog, emits `closed` once and deletes it later.
    void finish();
    bool isFinished() const { return _finished; }

signals:
    void closed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PanelDialog(QWidget* host, const QString& name);
    void centrePanel();

    QWidget* _panel = nullptr;
    bool _finished = false;
};
