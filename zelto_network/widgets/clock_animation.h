#pragma once

#include <QEasingCurve>
#include <QObject>

#include <chrono>
#include <memory>

class ClockTimer;

// A short visual transition stepped on the clock seam (about 60 frames a second), so
// that entrance and fade effects finish deterministically under a test clock.
class ClockAnimation : public QObject {
    Q_OBJECT
public:
    explicit ClockAnimation(QObject* parent = nullptr);
    ~ClockAnimation() override;

    void start(std::chrono::milliseconds duration);
    void stop();
    bool isRunning() const;
    // 0 at the start, 1 at the end; linear in time.
    qreal progress() const { return _progress; }

signals:
    void stepped(qreal progress);
    void finished();

private:
    void step();
    void scheduleNextStep();

    std::unique_ptr<ClockTimer> _timer;
    qint64 _startMs = 0;
    qint64 _durationMs = 0;
    qreal _progress = 0;
};
