/*
 * Lays out an icon, a content widget and a close button, and runs the countdown shown by the bar.
 * The card doesn't remove itself: the close button and an expired countdown both emit
 * closeRequested, and the listeners take the card away. The factories error, success and operation
 * build on plain, and a followed operation later changes the same card through become. The
 * countdown lives in m_duration, m_timeoutStart and m_fullness; a zero m_duration means that none
 * was set, which the pointer handlers check.
 */
#include "notifications/notification_card.h"

#include "catalogue/progress_spinner.h"
#include "common/clock.h"
#include "notifications/notification_text.h"
#include "shell/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>
#include <QToolButton>

namespace kestrovan {

namespace {

constexpr int kBarWidth = 6;
constexpr std::chrono::milliseconds kTick{50};

// The card's icon; the progress circle turns only while it is shown.
class CardIconView : public QWidget {
public:
    explicit CardIconView(QWidget* parent) : QWidget(parent) {
        setFixedSize(24, 24);
        m_spinner = new ProgressSpinner(24, this);
        m_spinner->setVisible(m_icon == CardIcon::Progress);
    }
    void setIcon(CardIcon icon) {
        m_icon = icon;
        m_spinner->setVisible(icon == CardIcon::Progress);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 2-pixel pen straddles the outline, so a 20-pixel box in the 24-pixel view leaves the
        // stroke one pixel clear of the edge.
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        switch (m_icon) {
            case CardIcon::Progress:
                break;
            case CardIcon::Success:
                painter.setPen(QPen(kThemeGreen, 2));
                painter.drawEllipse(box);
                painter.drawPolyline(QPolygonF({{7, 12.5}, {10.5, 16}, {17, 8.5}}));
                break;
            case CardIcon::Error:
                painter.setPen(QPen(kThemeRed, 2));
                painter.drawEllipse(box);
                painter.drawLine(QPointF(8.5, 8.5), QPointF(15.5, 15.5));
                painter.drawLine(QPointF(15.5, 8.5), QPointF(8.5, 15.5));
                break;
            case CardIcon::Logo: {
                QSvgRenderer logo(QStringLiteral(":/kestrovan/assets/kestrovan.svg"));
                // The logo is tinted on a transparent image of its own. SourceIn keeps the alpha
                // already there and takes the new colour, so straight on the opaque card it would
                // fill the whole square.
                QImage image(size(), QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::transparent);
                QPainter tint(&image);
                logo.render(&tint, box);
                tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
                tint.fillRect(image.rect(), kThemeOrange);
                tint.end();
                painter.drawImage(0, 0, image);
                break;
            }
        }
    }

private:
    CardIcon m_icon = CardIcon::Progress;
    ProgressSpinner* m_spinner = nullptr;
};

}  // namespace

NotificationCard::NotificationCard(QWidget* content, CardIcon icon, QColor barColour, bool closable,
                                   QWidget* parent)
    : QFrame(parent),
      m_icon(icon),
      m_barColour(barColour),
      m_tick(Clock::instance().createTimer(this)) {
    setObjectName(QStringLiteral("notification-card"));
    setMinimumHeight(60);
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kBarWidth + 12, 10, 8, 10);
    row->setSpacing(12);
    auto* iconView = new CardIconView(this);
    iconView->setIcon(icon);
    m_iconView = iconView;
    row->addWidget(iconView, 0, Qt::AlignVCenter);
    // Null when the content is some other widget: text() is then empty and become leaves the
    // content alone.
    m_text = qobject_cast<NotificationText*>(content);
    row->addWidget(content, 1);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("notification-close"));
    m_close->setText(QStringLiteral("\u2715"));
    m_close->setAutoRaise(true);
    m_close->setVisible(closable);
    connect(m_close, &QToolButton::clicked, this, &NotificationCard::closeRequested);
    row->addWidget(m_close, 0, Qt::AlignTop);
    connect(m_tick.get(), &ClockTimer::timeout, this, [this] {
        // The fullness comes from the clock and not from counting ticks, so late ticks don't
        // stretch the timeout: 1250 ms into 5000 give 0.75, and a tick at 5040 ms is clamped to 0
        // and closes.
        const qint64 elapsed = nowMs() - m_timeoutStart;
        m_fullness = std::max(0.0, 1.0 - double(elapsed) / double(m_duration.count()));
        update();
        if (elapsed >= m_duration.count()) {
            m_tick->stop();
            Q_EMIT closeRequested();
        }
    });
}

NotificationCard::~NotificationCard() { *m_alive = false; }

NotificationCard* NotificationCard::plain(const QString& text, CardIcon icon, QColor barColour,
                                          bool closable) {
    auto* label = new NotificationText;
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = label->font();
    font.setPixelSize(14);
    label->setFont(font);
    label->setFullText(text);
    return new NotificationCard(label, icon, barColour, closable);
}

NotificationCard* NotificationCard::error(const QString& text) {
    return plain(text, CardIcon::Error, kThemeRed, true);
}

NotificationCard* NotificationCard::success(const QString& text) {
    NotificationCard* card = plain(text, CardIcon::Success, kThemeGreen, true);
    card->startTimeout(kSuccessDuration);
    return card;
}

// The task that follow returns is dropped and the coroutine goes on by itself. An operation that
// has already ended can give the card its final kind before this returns.
NotificationCard* NotificationCard::operation(const QString& loadingText,
                                              QCoro::Task<Result<QString>> operation) {
    NotificationCard* card = plain(loadingText, CardIcon::Progress, kThemeBlue, false);
    card->follow(std::move(operation));
    return card;
}

QCoro::Task<> NotificationCard::follow(QCoro::Task<Result<QString>> operation) {
    // The card can be deleted during the wait. The coroutine's own copy keeps the flag readable
    // after that, and it is checked on resuming before any member is touched.
    const std::shared_ptr<bool> alive = m_alive;
    Result<QString> result = co_await std::move(operation);
    if (!*alive) co_return;
    if (result) {
        become(*result, CardIcon::Success, kThemeGreen, true);
        startTimeout(kSuccessDuration);
    } else {
        // A failure starts no timeout, so the message stays until it is closed.
        become(result.error().message, CardIcon::Error, kThemeRed, true);
    }
}

void NotificationCard::become(const QString& text, CardIcon icon, QColor barColour, bool closable) {
    if (m_text) m_text->setFullText(text);
    m_icon = icon;
    // The cast holds because the constructor stores nothing but a CardIconView here; the header
    // knows it only as a QWidget.
    static_cast<CardIconView*>(m_iconView)->setIcon(icon);
    m_barColour = barColour;
    m_fullness = 1;
    m_close->setVisible(closable);
    update();
}

void NotificationCard::showAs(CardIcon icon, bool closable) {
    const QColor colour = icon == CardIcon::Success ? kThemeGreen
                          : icon == CardIcon::Error ? kThemeRed
                          : icon == CardIcon::Logo  ? kThemeOrange
                                                    : kThemeBlue;
    become(text(), icon, colour, closable);
}

QString NotificationCard::text() const { return m_text ? m_text->fullText() : QString(); }

// isHidden reflects what setVisible was given, even before the card itself is on screen, when
// isVisible would still be false.
bool NotificationCard::closable() const { return !m_close->isHidden(); }

void NotificationCard::startTimeout(std::chrono::milliseconds duration) {
    // Kept even when the pointer holds the card, because leaveEvent starts the countdown from it.
    m_duration = duration;
    // A pointer already resting on the card holds it, as one that arrives later does.
    if (m_pointerOver) {
        m_fullness = 1;
        update();
        return;
    }
    restartTimeout();
}

// Each start gets the full duration: a pointer that leaves 3 seconds into a 5-second timeout gives
// the card 5 seconds again.
void NotificationCard::restartTimeout() {
    m_timeoutStart = nowMs();
    m_fullness = 1;
    m_tick->start(kTick, true);
    update();
}

void NotificationCard::enterEvent(QEnterEvent* event) {
    QFrame::enterEvent(event);
    // Recorded for untimed cards too, so that startTimeout knows about the pointer when an
    // operation succeeds under it.
    m_pointerOver = true;
    if (m_duration.count() == 0) return;
    m_tick->stop();
    m_fullness = 1;
    update();
}

void NotificationCard::leaveEvent(QEvent* event) {
    QFrame::leaveEvent(event);
    m_pointerOver = false;
    if (m_duration.count() > 0) restartTimeout();
}

void NotificationCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(QColor(0xE0, 0xE0, 0xE0));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    // At height 60 and fullness 0.75 this is 45 pixels, drawn from y 15 to the bottom.
    const int filled = int(height() * m_fullness);
    painter.fillRect(QRect(0, height() - filled, kBarWidth, filled), m_barColour);
}

}  // namespace kestrovan
