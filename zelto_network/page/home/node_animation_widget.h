#pragma once

#include "page/home/frame_pack.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include <memory>

class ClockTimer;
class GlobalService;

namespace rlottie {
class Animation;
}

// The home page's node animation: the start animation while the storage node or the
// agent runs, else the stop animation, each a vector animation of the embedded assets
// played in a loop. A change of state restarts the animation from its first frame. Its
// frame timer runs only while the view is on screen, so a hidden window costs nothing.
// It is a repaint boundary: it paints the ground it sits on itself, so that a new frame
// repaints only the part of the square that changed, never the panel and page beneath it
// (nor more of a dialog over it than that part). Each frame is rendered once per size and
// kept compressed: replaying it costs a fraction of rendering it again (a loop is 60 to
// 80 shown frames, about 1.5 MB packed at 100 % and 4 MB at 200 %).
class NodeAnimationWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 320;
    // Frames drawn per second at most, whatever the file's own rate.
    static constexpr double kMaxFrameRate = 20;

    // `ground`: the plain colour of the panel around the widget.
    NodeAnimationWidget(GlobalService& global, QColor ground, QWidget* parent = nullptr);
    ~NodeAnimationWidget() override;

    // The animation's file name without folder and extension ("node_start").
    QString currentFile() const { return _file; }
    bool isPlaying() const;
    // The frame on screen now.
    int frame() const { return _frame; }
    // Where the frames are drawn: the largest centred square of the widget.
    QRect frameRect() const;
    // How many frames of the current animation and size are kept to be replayed.
    int keptFrames() const { return _packed.size(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void followRunState();
    void play(const QString& file);
    void startTimer();
    void renderFrame(int frame);
    void onTick();

    GlobalService& _global;
    const QColor _ground;
    QString _file;
    std::unique_ptr<rlottie::Animation> _animation;
    std::unique_ptr<ClockTimer> _timer;
    double _frameRate = 0;
    qint64 _startedMs = 0;
    int _frame = -1;
    QImage _image;      // the frame on screen
    QImage _next;       // where the next frame is rendered, to be compared with it
    FramePack _packed;  // the frames already rendered at the current size
};
