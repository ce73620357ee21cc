#pragma once

// A circular progress indicator of unknown length: a blue arc turning while shown.

#include <QWidget>

class QTimer;

namespace kestrovan {

class ProgressSpinner : public QWidget {
    Q_OBJECT

public:
    explicit ProgressSpinner(int diameter, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* m_turn = nullptr;
    int m_angle = 0;
};

}  // namespace kestrovan
