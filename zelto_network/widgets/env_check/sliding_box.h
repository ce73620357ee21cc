#pragma once

#include <QWidget>

class QVariantAnimation;

// The busy sign on a pending step's track: an accent bar that slides from the track's
// start to its end in 2 seconds, eased in and out, and starts again, while it is shown.
class SlidingBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTrackLength = 300;
    static constexpr int kBarLength = 20;

    explicit SlidingBox(QWidget* parent = nullptr);
    int barOffset() const { return _offset; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation* _animation;
    int _offset = 0;
};
