#pragma once

// A slider over the byte scale: positions from the position of `min` to one that
// reaches `max`, one stop per position; moving it hands on the position's size.
// Disabled it cannot be moved.

#include <QSlider>

#include <functional>

namespace kestrovan {

class MappingSlider : public QSlider {
    Q_OBJECT

public:
    explicit MappingSlider(QWidget* parent = nullptr);

    void setRange(qint64 min, qint64 max);
    // Shows the position of `bytes`.
    void showValue(qint64 bytes);
    // The size of the slider's position.
    qint64 bytes() const;

Q_SIGNALS:
    void bytesChanged(qint64 bytes);
};

}  // namespace kestrovan
