#pragma once

// A circular progress indicator of unknown length: an arc (blue unless told otherwise)
// that turns only while it is shown; a hidden one, or one inside a hidden view, has no
// timer running.

#include <QColor>
#include <QWidget>

class QTimer;

namespace kestrovan {

class ProgressSpinner : public QWidget {
    Q_OBJECT

public:
    explicit ProgressSpinner(int diameter, QWidget* parent = nullptr);
    ProgressSpinner(int diameter, QColor colour, QWidget* parent = nullptr);

    // Whether its timer runs.
    bool turning() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor m_colour;
    QTimer* m_turn = nullptr;
    int m_angle = 0;
};

}  // namespace kestrovan
