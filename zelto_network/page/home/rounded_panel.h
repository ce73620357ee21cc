#pragma once

#include <QColor>
#include <QWidget>

// A dark rounded box behind its children, the ground of every block of the home page.
class RoundedPanel : public QWidget {
public:
    static inline const QColor kFill{0x1A, 0x1A, 0x1A};

    explicit RoundedPanel(QWidget* parent = nullptr, qreal radius = 14);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal _radius;
};
