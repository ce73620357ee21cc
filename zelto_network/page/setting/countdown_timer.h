#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

#include <memory>

class ClockTimer;

// A countdown to a moment: hours, minutes and seconds in boxes labelled underneath,
// ":" between them, redrawn every second on the clock. Once the moment has passed (the
// parts read "ok") it stops: the card's release polling shows the button then. (The
// parts never all read "00" — the seconds below a minute are not padded — so no end
// action is kept for that moment.)
class CountdownTimer : public QWidget {
    Q_OBJECT
public:
    CountdownTimer(QStringList initial, qint64 endSeconds, QColor color, bool highlighted,
                   QWidget* parent = nullptr);
    ~CountdownTimer() override;

    // A rebuild with another end moment restarts the countdown; the same one leaves it.
    void setEnd(qint64 endSeconds);
    void setHighlighted(bool highlighted);
    const QStringList& parts() const { return _parts; }
    QSize sizeHint() const override;

    // The label under the unit of `index`: hours, minutes, seconds, else empty.
    static QString unitLabel(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void startTimer();
    void tick();

    QStringList _parts;
    qint64 _endSeconds;
    QColor _color;
    bool _highlighted;
    std::unique_ptr<ClockTimer> _timer;
};
