#pragma once

// The dimmed window behind a modal dialog: a child of the window that covers it whole,
// follows its size and paints black at 54 %. It only draws: the dialog's modality is
// what keeps input away from the window.

#include <QWidget>

namespace kestrovan {

// Black at 54 %, the barrier of every surface shown over the window.
inline const QColor kBarrierColour{0, 0, 0, 138};

class ModalBarrier : public QWidget {
    Q_OBJECT

public:
    explicit ModalBarrier(QWidget* window);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kestrovan
