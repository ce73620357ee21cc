#pragma once

#include <QAbstractButton>

// A clear-cross icon with padding and a round hover shape.
class CloseCrossButton : public QAbstractButton {
public:
    CloseCrossButton(int iconSize, int padding, QColor color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int _iconSize;
    QColor _color;
    bool _hovered = false;
};
