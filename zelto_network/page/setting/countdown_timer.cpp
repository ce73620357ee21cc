/*
 * Shows the time left until a given second as a row of boxes that it paints itself. The caller
 * supplies the parts for the first paint; from then on a one-second timer recomputes them from the
 * end moment and asks for a repaint. Painting reads just the stored parts and colours, so a change
 * to either needs `update()` to become visible.
 */
#include "page/setting/countdown_timer.h"

#include "common/clock.h"
#include "l10n/translation.h"
#include "styles/app_text_styles.h"
#include "utils/time_utils.h"

#include <QDateTime>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int kBox = 34;
constexpr int kSeparatorWidth = 14;

}  // namespace

CountdownTimer::CountdownTimer(QStringList initial, qint64 endSeconds, QColor color,
                               bool highlighted, QWidget* parent)
    : QWidget(parent),
      _parts(std::move(initial)),
      _endSeconds(endSeconds),
      _color(std::move(color)),
      _highlighted(highlighted) {
    startTimer();
}

// Defined here because the header only forward-declares `ClockTimer`, and the `unique_ptr` needs
// the complete type to delete it.
CountdownTimer::~CountdownTimer() = default;

QString CountdownTimer::unitLabel(int index) {
    switch (index) {
        case 0:
            return l10n::text(QStringLiteral("settings_storage_hours"));
        case 1:
            return l10n::text(QStringLiteral("settings_storage_minutes"));
        case 2:
            return l10n::text(QStringLiteral("settings_storage_seconds"));
        default:
            return {};
    }
}

void CountdownTimer::setEnd(qint64 endSeconds) {
    if (endSeconds == _endSeconds) return;
    _endSeconds = endSeconds;
    startTimer();
}

void CountdownTimer::setHighlighted(bool highlighted) {
    if (_highlighted == highlighted) return;
    _highlighted = highlighted;
    update();
}

// Also serves as the restart: the old timer is stopped and then destroyed by the assignment, so
// two never tick at once. A countdown that had ended runs again after `setEnd`.
void CountdownTimer::startTimer() {
    if (_timer) _timer->stop();
    _timer = Clock::instance().createTimer(this);
    connect(_timer.get(), &ClockTimer::timeout, this, &CountdownTimer::tick);
    _timer->start(std::chrono::seconds(1), true);
}

void CountdownTimer::tick() {
    _parts = TimeUtils::getTimeDifferenceString(QDateTime::fromSecsSinceEpoch(_endSeconds));
    update();
    if (_parts == QStringList{QStringLiteral("ok")}) _timer->stop();
}

// Three parts give 3 * 34 + 2 * 14 = 130 by 54 pixels. The `max` keeps an empty list from yielding
// a width of -14.
QSize CountdownTimer::sizeHint() const {
    const int n = static_cast<int>(_parts.size());
    return {n * kBox + std::max(0, n - 1) * kSeparatorWidth, kBox + 20};
}

void CountdownTimer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont numbers = AppTextStyles::textStyle15.font();
    const QFont labels = AppTextStyles::textStyle10white.font();
    int x = 0;
    for (int i = 0; i < _parts.size(); ++i) {
        if (i > 0) {
            painter.setPen(_color);
            painter.setFont(numbers);
            painter.drawText(QRect(x, 0, kSeparatorWidth, kBox), Qt::AlignCenter,
                             QStringLiteral(":"));
            x += kSeparatorWidth;
        }
        // The half-pixel inset centres the 1-pixel outline on whole pixels, which keeps it sharp
        // under antialiasing.
        const QRectF box(x + 0.5, 0.5, kBox - 1, kBox - 1);
        painter.setPen(_highlighted ? QPen(_color, 1) : Qt::NoPen);
        painter.setBrush(_highlighted ? QBrush(Qt::NoBrush) : QBrush(Qt::white));
        painter.drawRoundedRect(box, 6, 6);
        painter.setPen(_highlighted ? _color : QColor(Qt::black));
        painter.setFont(numbers);
        painter.drawText(box, Qt::AlignCenter, _parts[i]);
        painter.setPen(_highlighted ? _color : QColor(Qt::white));
        painter.setFont(labels);
        // The label area reaches 8 pixels past the box on both sides, giving words 50 pixels where
        // the box has 34.
        painter.drawText(QRect(x - 8, kBox + 2, kBox + 16, 18), Qt::AlignCenter, unitLabel(i));
        x += kBox;
    }
}
