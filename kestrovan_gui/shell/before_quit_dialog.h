#pragma once

// The question asked when the window closes while instances run: stop them or leave
// them running, optionally remembered. The close icon closes it without an answer.

#include "controls/confirmation_dialog.h"

namespace kestrovan {

class SwitchButton;

class BeforeQuitDialog : public ConfirmationDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 500;

    explicit BeforeQuitDialog(QWidget* parent = nullptr);

    bool remember() const;

Q_SIGNALS:
    // The answers; each carries the remember switch. The dialog stays open: the
    // receiver closes it when it is done.
    void stopChosen(bool remember);
    void keepChosen(bool remember);

private:
    SwitchButton* m_remember = nullptr;
};

}  // namespace kestrovan
