#pragma once

#include <QWidget>

#include <functional>

// A box filled with the accent colour, rounded by `radius`, with its content centred;
// a click runs `onTap` when there is one.
class RoundedContainerButton : public QWidget {
public:
    RoundedContainerButton(QWidget* child, std::function<void()> onTap, int width, int height,
                           int radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> _onTap;
    int _radius;
};
