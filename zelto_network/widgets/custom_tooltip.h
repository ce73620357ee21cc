#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class ClockAnimation;
class ClockTimer;
class TooltipBubble;

// A view that opens a bubble with a message next to its child: on a click at once, and
// when the pointer enters it. With a close cross the bubble stays until the cross closes
// it; without, it closes 1.5 s after a click opened it or 100 ms after the pointer left.
class CustomTooltip : public QWidget {
    Q_OBJECT
public:
    enum class Direction { up, down };

    struct Options {
        QString message;
        qreal fontSize = 12;
        QColor textColor = Qt::white;
        QColor backgroundColor{0x2F, 0x2F, 0x2F};
        Direction preferredDirection = Direction::up;
        bool autoShow = false;
        bool showClose = false;
        std::function<void()> onClose;
        // How long a bubble that a click opened stays without a close cross.
        std::chrono::milliseconds shownAfterClick{1500};
    };

    CustomTooltip(QWidget* child, Options options, QWidget* parent = nullptr);
    ~CustomTooltip() override;

    const Options& options() const { return _options; }
    // Replaces the options and builds the view again (the bubble follows the new values).
    void setOptions(Options options);

    bool isBubbleOpen() const;
    TooltipBubble* bubble() const { return _bubble; }
    void openBubble();
    void closeBubble();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // After every build: an auto-shown bubble opens 3 s later while the view is on
    // screen; otherwise an open bubble closes.
    void afterBuild();
    void closeLater(std::chrono::milliseconds delay);

    QWidget* _child;
    Options _options;
    QPointer<TooltipBubble> _bubble;
    std::unique_ptr<ClockTimer> _autoShow;
    std::unique_ptr<ClockTimer> _autoClose;
};

// The bubble: rounded, with a tail towards the child, fading in and out.
class TooltipBubble : public QWidget {
    Q_OBJECT
public:
    TooltipBubble(const CustomTooltip::Options& options, QWidget* host);

    // Places the bubble on the preferred side of `anchor` (in host coordinates), inside
    // the window's margins, and fades it in.
    void openAt(const QRect& anchor);
    // Fades out and goes away.
    void fadeOut();
    QRect closeCrossRect() const;

signals:
    void closeCrossClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CustomTooltip::Options _options;
    QSize _content;
    bool _tailDown = false;  // the bubble sits above the child
    int _tailX = 0;
    ClockAnimation* _fade;
    bool _closing = false;
};
