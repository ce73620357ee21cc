#include "page/home/node_animation_widget.h"

#include "common/clock.h"
#include "page/home/device_status_rules.h"
#include "services/global_service.h"

#include <QFile>
#include <QPainter>

#include <rlottie.h>

#include <algorithm>
#include <chrono>

namespace {

DeviceStatusRules::NodeState storageState(const GlobalService& global) {
    return {global.isEdgeRunning.value(), global.isEdgeOnline.value(), false};
}

DeviceStatusRules::NodeState agentState(const GlobalService& global) {
    return {global.isAgentRunning.value(), global.isAgentOnline.value(), false};
}

}  // namespace

NodeAnimationWidget::NodeAnimationWidget(GlobalService& global, QWidget* parent)
    : QWidget(parent), _global(global), _timer(Clock::instance().createTimer(this)) {
    setFixedHeight(kHeight);
    connect(_timer.get(), &ClockTimer::timeout, this, &NodeAnimationWidget::onTick);
    for (ObservableBase* field : {static_cast<ObservableBase*>(&_global.isEdgeRunning),
                                  static_cast<ObservableBase*>(&_global.isAgentRunning)})
        connect(field, &ObservableBase::changed, this, &NodeAnimationWidget::followRunState);
    followRunState();
}

NodeAnimationWidget::~NodeAnimationWidget() = default;

bool NodeAnimationWidget::isPlaying() const { return _timer->isActive(); }

void NodeAnimationWidget::followRunState() {
    play(DeviceStatusRules::animationFile(storageState(_global), agentState(_global)));
}

void NodeAnimationWidget::play(const QString& file) {
    if (file == _file && _animation) return;
    _file = file;
    QFile source(QStringLiteral(":/assets/json/%1.json").arg(file));
    _animation.reset();
    if (source.open(QIODevice::ReadOnly)) {
        _animation = rlottie::Animation::loadFromData(source.readAll().toStdString(),
                                                      file.toStdString(), "", false);
    }
    _frameRate = _animation ? std::min(_animation->frameRate(), kMaxFrameRate) : 0;
    _startedMs = nowMs();
    renderFrame(0);
    startTimer();
}

void NodeAnimationWidget::startTimer() {
    if (!_animation || !isVisible() || _frameRate <= 0 || _animation->totalFrame() < 2) {
        _timer->stop();
        return;
    }
    _timer->start(std::chrono::milliseconds(qRound(1000 / _frameRate)), true);
}

void NodeAnimationWidget::onTick() {
    if (!_animation) return;
    const double seconds = static_cast<double>(nowMs() - _startedMs) / 1000;
    const double position = seconds / _animation->duration();
    renderFrame(static_cast<int>(_animation->frameAtPos(position - static_cast<qint64>(position))));
}

void NodeAnimationWidget::renderFrame(int frame) {
    if (!_animation || width() <= 0) {
        _image = QImage();
        _frame = -1;
        update();
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (_image.size() != pixels) {
        _image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        _image.setDevicePixelRatio(ratio);
    } else if (frame == _frame) {
        return;
    }
    _image.fill(Qt::transparent);
    rlottie::Surface surface(
        reinterpret_cast<uint32_t*>(_image.bits()), static_cast<size_t>(_image.width()),
        static_cast<size_t>(_image.height()), static_cast<size_t>(_image.bytesPerLine()));
    _animation->renderSync(static_cast<size_t>(frame), surface);
    _frame = frame;
    update();
}

void NodeAnimationWidget::paintEvent(QPaintEvent*) {
    if (_image.isNull()) return;
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), _image);
}

void NodeAnimationWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    startTimer();
}

void NodeAnimationWidget::hideEvent(QHideEvent* event) {
    _timer->stop();
    QWidget::hideEvent(event);
}

void NodeAnimationWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    renderFrame(std::max(_frame, 0));
}
