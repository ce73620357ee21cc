/*
 * Shows one timed card in a corner of its host and says when it is over. The constructor places
 * the card and starts the fade-in and the display timer together; the timer's end starts the fade
 * again with `_fadingOut` set, and the end of that second run emits `expired`. The view does not
 * delete itself: whoever listens to the signal does. Layout and painting measure the texts
 * separately with the same fonts and width, so a change to one needs the same change in the other.
 */
#include "widgets/toast_view.h"

#include "common/clock.h"
#include "styles/app_text_styles.h"
#include "widgets/clock_animation.h"
#include "widgets/emoji_text.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

using namespace std::chrono_literals;

namespace {

constexpr int kToastMargin = 16;  // from the window's top and right edges
constexpr int kWidth = 340;
constexpr int kToastPadding = 14;
constexpr int kIconBox = 28;
constexpr int kToastShadow = 6;
constexpr auto kFade = 200ms;

QFont toastTitleFont() { return AppTextStyles::textStyle15.withSize(16).withWeight(700).font(); }
QFont toastMessageFont() { return AppTextStyles::textStyle12white.withWeight(500).font(); }

// The card less both paddings, the icon and the 10 pixels beside it: 340 - 28 - 28 - 10 = 274.
int textWidth() { return kWidth - 2 * kToastPadding - kIconBox - 10; }

}  // namespace

ToastView::ToastView(ToastConfig config, QString message, QString title, QWidget* host)
    : QWidget(host),
      _config(std::move(config)),
      _message(std::move(message)),
      _title(std::move(title)),
      _host(host),
      _stay(Clock::instance().createTimer(this)),
      _fade(new ClockAnimation(this)) {
    setObjectName(QStringLiteral("ToastView"));
    // Clicks pass through to the widgets beneath the toast.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // The host's resizes are watched to keep the toast at the right edge. The host is also the
    // parent, so `_host` stays valid as long as the toast does.
    host->installEventFilter(this);
    layoutInHost();

    connect(_fade, &ClockAnimation::stepped, this, [this] { update(); });
    // Both fades end here, but only the second one means the toast is over.
    connect(_fade, &ClockAnimation::finished, this, [this] {
        if (_fadingOut) emit expired();
    });
    connect(_stay.get(), &ClockTimer::timeout, this, [this] {
        // Set before the restart, so that no step of the second fade is painted as a fade-in.
        _fadingOut = true;
        _fade->start(kFade);
    });
    _fade->start(kFade);
    // The display time includes the fade-in: a 2 s toast fades for its first 200 ms and expires
    // after about 2.2 s.
    _stay->start(_config.duration, false);
}

// Defined here because the header only declares `ClockTimer`, and the unique_ptr needs the full
// type to delete it.
ToastView::~ToastView() = default;

QString ToastView::icon() const {
    return _config.type == ToastType::success ? QStringLiteral("✅") : QStringLiteral("⚠");
}

void ToastView::layoutInHost() {
    const QRect titleBox =
        QFontMetrics(toastTitleFont())
            .boundingRect(QRect(0, 0, textWidth(), 1000), Qt::TextWordWrap, _title);
    const QRect messageBox =
        QFontMetrics(toastMessageFont())
            .boundingRect(QRect(0, 0, textWidth(), 1000), Qt::TextWordWrap, _message);
    // The icon sets the least height. Title and message of 20 and 15 give 39 with the gap of 4,
    // and paddings and shadow bring the widget to 39 + 28 + 12 = 79.
    const int content = qMax(kIconBox, titleBox.height() + 4 + messageBox.height());
    const int height = content + 2 * kToastPadding + 2 * kToastShadow;
    const int width = kWidth + 2 * kToastShadow;
    // The widget is larger than the card by the shadow on each side. In a host 1280 wide it starts
    // at x = 918, so the card spans 924 to 1264 and ends 16 from the edge.
    setGeometry(_host->width() - kToastMargin - kWidth - kToastShadow, kToastMargin - kToastShadow,
                width, height);
}

bool ToastView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _host && event->type() == QEvent::Resize) layoutInHost();
    // The event is only observed; true would keep the host from handling it.
    return false;
}

void ToastView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With no fade running the progress counts as complete: fully visible during the stay, and
    // fully clear after the fade-out until the widget is removed.
    const qreal t = _fade->isRunning() ? _fade->progress() : 1.0;
    painter.setOpacity(_fadingOut ? 1.0 - t : t);

    const QRectF card =
        QRectF(rect()).adjusted(kToastShadow, kToastShadow, -kToastShadow, -kToastShadow);
    painter.setPen(Qt::NoPen);
    // Six faint layers from the widest inwards; they overlap most next to the card, so the shadow
    // is darkest there. Each is moved down by 2.
    for (int i = kToastShadow; i >= 1; --i) {
        painter.setBrush(QColor(0, 0, 0, 8));
        painter.drawRoundedRect(card.adjusted(-i, -i + 2, i, i + 2), 12 + i, 12 + i);
    }
    painter.setBrush(_config.primaryColor);
    painter.drawRoundedRect(card, 12, 12);

    const QColor foreground = _config.effectiveForegroundColor();
    const QRectF iconRect(card.left() + kToastPadding, card.top() + kToastPadding, kIconBox,
                          kIconBox);
    painter.setFont(emojiFont(20));
    painter.setPen(foreground);
    painter.drawText(iconRect, Qt::AlignCenter, icon());

    const qreal textLeft = iconRect.right() + 10;
    const QFontMetrics titleMetrics(toastTitleFont());
    // Measured as in `layoutInHost`, so the message starts right below however many lines the
    // title wraps to.
    const QRect titleBox =
        titleMetrics.boundingRect(QRect(0, 0, textWidth(), 1000), Qt::TextWordWrap, _title);
    painter.setFont(toastTitleFont());
    painter.drawText(QRectF(textLeft, card.top() + kToastPadding, textWidth(), titleBox.height()),
                     Qt::TextWordWrap | Qt::AlignLeft, _title);
    painter.setFont(toastMessageFont());
    // The 4 is the same gap that `layoutInHost` adds to the height.
    painter.drawText(QRectF(textLeft, card.top() + kToastPadding + titleBox.height() + 4,
                            textWidth(), card.height() - titleBox.height()),
                     Qt::TextWordWrap | Qt::AlignLeft, _message);
}
