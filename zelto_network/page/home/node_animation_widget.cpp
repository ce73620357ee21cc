/*
 * Plays one of two looping vector animations, drawing each frame with rlottie into a spare image
 * and repainting just the rectangle that differs from the frame on screen. A change of either run
 * flag picks the file; loading it restarts the clock, asks for frame 0 and starts the timer. Each
 * tick turns elapsed time into a frame number, so a late tick skips frames and does not slow the
 * loop. Drawn frames are kept in a pack that holds a single animation at a single pixel size, so
 * it is cleared when either changes.
 */
#include "page/home/node_animation_widget.h"

#include "common/clock.h"
#include "page/home/device_status_rules.h"
#include "page/home/frame_difference.h"
#include "services/global_service.h"

#include <QFile>
#include <QPaintEvent>
#include <QPainter>

#include <rlottie.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

DeviceStatusRules::NodeState storageState(const GlobalService& global) {
    return {global.isEdgeRunning.value(), global.isEdgeOnline.value(), false};
}

DeviceStatusRules::NodeState agentState(const GlobalService& global) {
    return {global.isAgentRunning.value(), global.isAgentOnline.value(), false};
}

}  // namespace

NodeAnimationWidget::NodeAnimationWidget(GlobalService& global, QColor ground, QWidget* parent)
    : QWidget(parent),
      _global(global),
      _ground(ground),
      _timer(Clock::instance().createTimer(this)) {
    setFixedHeight(kHeight);
    // With this attribute Qt does not clear the background, so paintEvent has to fill the exposed
    // area itself before it draws the frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(_timer.get(), &ClockTimer::timeout, this, &NodeAnimationWidget::onTick);
    // Just the two running flags trigger a new choice of file; the online flags are read along
    // with them at that moment.
    for (ObservableBase* field : {static_cast<ObservableBase*>(&_global.isEdgeRunning),
                                  static_cast<ObservableBase*>(&_global.isAgentRunning)})
        connect(field, &ObservableBase::changed, this, &NodeAnimationWidget::followRunState);
    // Loads the first animation. The widget is not visible yet, so startTimer leaves the timer
    // stopped until showEvent.
    followRunState();
}

NodeAnimationWidget::~NodeAnimationWidget() = default;

bool NodeAnimationWidget::isPlaying() const { return _timer->isActive(); }

void NodeAnimationWidget::followRunState() {
    play(DeviceStatusRules::animationFile(storageState(_global), agentState(_global)));
}

void NodeAnimationWidget::play(const QString& file) {
    // The same file plays on without a restart, for example when the second node starts while the
    // first already runs. A file that failed to load leaves `_animation` null, so the next call
    // tries it again.
    if (file == _file && _animation) return;
    _file = file;
    _packed.clear();
    QFile source(QStringLiteral(":/assets/json/%1.json").arg(file));
    _animation.reset();
    if (source.open(QIODevice::ReadOnly)) {
        _animation = rlottie::Animation::loadFromData(source.readAll().toStdString(),
                                                      file.toStdString(), "", false);
    }
    // A file at 60 frames per second is played at 20, one at 10 stays at 10; 0 stands for no
    // animation and keeps the timer off.
    _frameRate = _animation ? std::min(_animation->frameRate(), kMaxFrameRate) : 0;
    _startedMs = nowMs();
    renderFrame(0);
    startTimer();
}

void NodeAnimationWidget::startTimer() {
    // An animation with fewer than two frames is a still picture and needs no ticks.
    if (!_animation || !isVisible() || _frameRate <= 0 || _animation->totalFrame() < 2) {
        _timer->stop();
        return;
    }
    _timer->start(std::chrono::milliseconds(qRound(1000 / _frameRate)), true);
}

void NodeAnimationWidget::onTick() {
    if (!_animation) return;
    // In whole milliseconds, so that every loop shows the same frames at the same times.
    const qint64 loopMs = qRound64(_animation->duration() * 1000);
    // A duration that rounds to 0 ms would make the modulo below divide by zero.
    if (loopMs <= 0) return;
    const qint64 intoLoop = (nowMs() - _startedMs) % loopMs;
    const auto frames = static_cast<qint64>(_animation->totalFrame());
    // With a loop of 3000 ms and 90 frames, 4000 ms after the start is 1000 ms into the loop,
    // which gives frame 1000 * 90 / 3000 = 30.
    renderFrame(static_cast<int>(std::min(intoLoop * frames / loopMs, frames - 1)));
}

QRect NodeAnimationWidget::frameRect() const {
    const int side = std::min(width(), height());
    return {(width() - side) / 2, (height() - side) / 2, side, side};
}

void NodeAnimationWidget::renderFrame(int frame) {
    const QRect square = frameRect();
    if (!_animation || square.isEmpty()) {
        _image = QImage();
        _next = QImage();
        _packed.clear();
        _frame = -1;
        update();
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(square.size()) * ratio).toSize();
    const bool resized = _image.size() != pixels;
    if (!resized && frame == _frame) return;
    // Tested apart from `resized`: after the first frame at a new size the swap below leaves the
    // old-size image here, so the second frame has to replace it too.
    if (_next.size() != pixels) {
        _next = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        _next.setDevicePixelRatio(ratio);
    }
    if (resized) _packed.clear();
    if (!_packed.unpack(frame, _next)) {
        _next.fill(Qt::transparent);
        // The surface borrows the pixels of `_next`, so rlottie writes straight into the image;
        // its output is premultiplied ARGB, which is why the image has that format.
        rlottie::Surface surface(
            reinterpret_cast<uint32_t*>(_next.bits()), static_cast<size_t>(_next.width()),
            static_cast<size_t>(_next.height()), static_cast<size_t>(_next.bytesPerLine()));
        _animation->renderSync(static_cast<size_t>(frame), surface);
        _packed.pack(frame, _next);
    }
    // This has to come before the swap, while `_image` still holds the frame on screen. After a
    // resize the two cannot be compared, so the whole image counts as changed.
    const QRect changed = resized ? _next.rect() : changedArea(_image, _next);
    std::swap(_image, _next);
    _frame = frame;
    if (changed.isEmpty()) return;
    // In logical pixels, rounded outwards.
    const QRectF logical(QPointF(changed.topLeft()) / ratio, QSizeF(changed.size()) / ratio);
    // At ratio 2, changed pixels 5 to 8 span 2.5 to 4.5 in logical units, so 2 to 5 is repainted,
    // shifted by the corner of the centred square.
    update(logical.toAlignedRect().translated(square.topLeft()));
}

void NodeAnimationWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), _ground);
    if (!_image.isNull()) painter.drawImage(frameRect().topLeft(), _image);
}

void NodeAnimationWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt already reports the widget as visible here, so the test in startTimer passes.
    // `_startedMs` is kept, so the loop goes on where the clock puts it, not at frame 0.
    startTimer();
}

void NodeAnimationWidget::hideEvent(QHideEvent* event) {
    _timer->stop();
    // A window hidden to the tray keeps no more than the frame it shows.
    _packed.clear();
    QWidget::hideEvent(event);
}

void NodeAnimationWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // `_frame` is -1 while there is no picture; that becomes frame 0.
    renderFrame(std::max(_frame, 0));
}
