/*
 * Opens a message bubble beside a wrapped child widget, places it inside the window and fades it
 * in and out on the clock seam. Events caught on the child call openBubble and closeLater; one
 * timer opens the bubble by itself, another closes it. Each opening creates a new TooltipBubble as
 * a child of the window, and `_bubble` follows it only until closing begins; from then on the
 * bubble finishes its fade and deletes itself. The bubble measures its text once and chooses its
 * side in openAt, and paintEvent draws from the values stored there.
 */
#include "widgets/custom_tooltip.h"

#include "common/clock.h"
#include "l10n/translation.h"
#include "widgets/clock_animation.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

constexpr int kPadding = 10;
constexpr int kClosePadding = 24;
constexpr int kCross = 18;
constexpr int kGap = 3;
constexpr int kTailLength = 10;
constexpr int kTailWidth = 32;
constexpr qreal kRadius = 8;
constexpr int kMargin = 8;
constexpr int kMaxTextWidth = 280;
constexpr int kShadow = 6;

// Used for both measuring and drawing, so that the text fits the size worked out in the
// constructor. Qt wants a pixel size above zero, hence the floor: 12.5 gives 13 and 0 gives 1.
QFont messageFont(qreal size) {
    QFont font;
    font.setPixelSize(qMax(1, qRound(size)));
    return font;
}

}  // namespace

// ---- CustomTooltip ----

CustomTooltip::CustomTooltip(QWidget* child, Options options, QWidget* parent)
    : QWidget(parent),
      _child(child),
      _options(std::move(options)),
      _autoShow(Clock::instance().createTimer(this)),
      _autoClose(Clock::instance().createTimer(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_child);
    _child->installEventFilter(this);
    _child->setAttribute(Qt::WA_Hover);
    connect(_autoShow.get(), &ClockTimer::timeout, this, [this] {
        // setOptions can start this timer while the view is hidden, so visibility is tested when
        // it fires.
        if (isVisible()) openBubble();
    });
    connect(_autoClose.get(), &ClockTimer::timeout, this, &CustomTooltip::closeBubble);
    // A change of language builds the tooltip anew.
    connect(&Translation::instance(), &Translation::localeChanged, this,
            [this] { setOptions(_options); });
}

CustomTooltip::~CustomTooltip() {
    // The bubble belongs to the window, not to this view, so it has to be removed by hand; the
    // QPointer is already null if the window destroyed it first.
    if (_bubble) _bubble->deleteLater();
}

void CustomTooltip::setOptions(Options options) {
    _options = std::move(options);
    if (_bubble) {
        _bubble->deleteLater();
        _bubble = nullptr;
    }
    afterBuild();
}

bool CustomTooltip::isBubbleOpen() const { return _bubble && _bubble->isVisible(); }

void CustomTooltip::openBubble() {
    // Stopped before the early return, so that a pointer coming back within the 100 ms keeps the
    // open bubble.
    _autoClose->stop();
    if (isBubbleOpen()) return;
    QWidget* host = window();
    if (!host) return;
    auto* bubble = new TooltipBubble(_options, host);
    _bubble = bubble;
    connect(bubble, &TooltipBubble::closeCrossClicked, this, [this] {
        if (_options.onClose) _options.onClose();
        closeBubble();
    });
    bubble->openAt(QRect(_child->mapTo(host, QPoint(0, 0)), _child->size()));
}

void CustomTooltip::closeBubble() {
    _autoClose->stop();
    if (!_bubble) return;
    _bubble->fadeOut();
    // Let go while it still fades: isBubbleOpen turns false at once, and the next opening makes a
    // fresh bubble instead of reviving this one.
    _bubble = nullptr;
}

void CustomTooltip::closeLater(std::chrono::milliseconds delay) {
    if (_options.showClose) return;
    _autoClose->start(delay, false);
}

bool CustomTooltip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _child) {
        switch (event->type()) {
            case QEvent::MouseButtonRelease:
                openBubble();
                closeLater(_options.shownAfterClick);
                break;
            case QEvent::Enter:
                openBubble();
                break;
            case QEvent::Leave:
                closeLater(100ms);
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CustomTooltip::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    afterBuild();
}

void CustomTooltip::hideEvent(QHideEvent* event) {
    _autoShow->stop();
    closeBubble();
    QWidget::hideEvent(event);
}

void CustomTooltip::afterBuild() {
    _autoShow->stop();
    if (_options.autoShow) {
        _autoShow->start(3s, false);
    } else if (isVisible()) {
        closeBubble();
    }
}

// ---- TooltipBubble ----

TooltipBubble::TooltipBubble(const CustomTooltip::Options& options, QWidget* host)
    : QWidget(host), _options(options), _fade(new ClockAnimation(this)) {
    setObjectName(QStringLiteral("TooltipBubble"));
    setAttribute(Qt::WA_NoSystemBackground);
    const QFontMetrics metrics(messageFont(_options.fontSize));
    const QRect text =
        metrics.boundingRect(QRect(0, 0, kMaxTextWidth, 10000), Qt::TextWordWrap, _options.message);
    // The cross takes 24 extra pixels on the right: a text of 100 by 20 gives 120 by 40, or 144 by
    // 40 with the cross.
    _content = QSize(text.width() + 2 * kPadding + (_options.showClose ? kClosePadding : 0),
                     text.height() + 2 * kPadding);
    connect(_fade, &ClockAnimation::stepped, this, [this] { update(); });
    connect(_fade, &ClockAnimation::finished, this, [this] {
        // One animation serves both fades, so only the end of the closing one may delete the
        // bubble.
        if (_closing) deleteLater();
    });
}

void TooltipBubble::openAt(const QRect& anchor) {
    QWidget* host = parentWidget();
    const int width = _content.width() + 2 * kShadow;
    const int height = _content.height() + kTailLength + 2 * kShadow;
    const bool roomAbove = anchor.top() - kGap - height >= kMargin;
    const bool roomBelow = anchor.bottom() + kGap + height <= host->height() - kMargin;
    // The preferred side wins when it has room or when neither side has; the other is taken only
    // when it alone has room.
    const bool above = _options.preferredDirection == CustomTooltip::Direction::up
                           ? roomAbove || !roomBelow
                           : !(roomBelow || !roomAbove);
    _tailDown = above;
    int x = anchor.center().x() - width / 2;
    x = qBound(kMargin - kShadow, x, host->width() - kMargin - width + kShadow);
    // A body of 100 by 40 makes a widget of 112 by 62. Above an anchor whose top is 100 that gives
    // y = 100 - 3 - 62 + 6 = 41; the tail's tip lies 56 further down at 97, 3 short of the child.
    const int y = above ? anchor.top() - kGap - height + kShadow : anchor.bottom() + kGap - kShadow;
    setGeometry(x, y, width, height);
    // Measured from the bounded x, so that the tail still points at the child when the bubble was
    // pushed sideways; paintEvent then keeps it clear of the rounded corners.
    _tailX = anchor.center().x() - x;
    show();
    raise();
    _fade->start(150ms);
}

void TooltipBubble::fadeOut() {
    _closing = true;
    _fade->start(75ms);
}

QRect TooltipBubble::closeCrossRect() const {
    const int top = kShadow + (_tailDown ? 0 : kTailLength);
    return {kShadow + _content.width() - kCross, top + 1, kCross, kCross};
}

void TooltipBubble::mouseReleaseEvent(QMouseEvent* event) {
    if (_options.showClose && closeCrossRect().contains(event->position().toPoint()))
        emit closeCrossClicked();
    QWidget::mouseReleaseEvent(event);
}

void TooltipBubble::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // An idle animation counts as finished: full opacity after opening, none after closing. A
    // quarter of the way the curve gives 0.125, so the opacity is 0.125 when opening and 0.875
    // when closing.
    const qreal eased = QEasingCurve(QEasingCurve::InOutQuad)
                            .valueForProgress(_fade->isRunning() ? _fade->progress() : 1);
    painter.setOpacity(_closing ? 1 - eased : eased);

    const qreal top = kShadow + (_tailDown ? 0 : kTailLength);
    const QRectF body(kShadow, top, _content.width(), _content.height());
    QPainterPath path;
    path.addRoundedRect(body, kRadius, kRadius);
    const qreal tx = qBound(body.left() + kRadius + kTailWidth / 2.0, qreal(_tailX),
                            body.right() - kRadius - kTailWidth / 2.0);
    QPainterPath tail;
    if (_tailDown) {
        tail.moveTo(tx - kTailWidth / 2.0, body.bottom() - 1);
        tail.lineTo(tx, body.bottom() + kTailLength);
        tail.lineTo(tx + kTailWidth / 2.0, body.bottom() - 1);
    } else {
        tail.moveTo(tx - kTailWidth / 2.0, body.top() + 1);
        tail.lineTo(tx, body.top() - kTailLength);
        tail.lineTo(tx + kTailWidth / 2.0, body.top() + 1);
    }
    tail.closeSubpath();
    // Merged into one outline, so that the translucent shadow strokes do not cross the join; the
    // tail starts 1 pixel inside the body to make the two overlap.
    path = path.united(tail);

    for (int i = kShadow; i >= 1; --i) {
        painter.setPen(QPen(QColor(0, 0, 0, 6), i * 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path.translated(0, 2));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(_options.backgroundColor);
    painter.drawPath(path);

    painter.setFont(messageFont(_options.fontSize));
    painter.setPen(_options.textColor);
    painter.drawText(body.adjusted(kPadding, kPadding,
                                   -kPadding - (_options.showClose ? kClosePadding : 0), -kPadding),
                     Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, _options.message);

    if (_options.showClose) {
        const QRectF cross(closeCrossRect());
        const qreal arm = kCross * 0.28;
        painter.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(cross.center() + QPointF(-arm, -arm), cross.center() + QPointF(arm, arm));
        painter.drawLine(cross.center() + QPointF(arm, -arm), cross.center() + QPointF(-arm, arm));
    }
}
