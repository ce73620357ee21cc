/*
 * Paints used over total as a bar with a line of text below it. The widget keeps both counts as
 * the strings it was given; they are parsed by the usage_format functions whenever the ratio,
 * colour or text is needed. The static paint does all the drawing from its arguments, and
 * paintEvent only supplies the widget's own values.
 */
#include "views/memory_usage.h"

#include "views/usage_format.h"

#include <QPainter>

#include <algorithm>

namespace kestrovan {

namespace {
constexpr int kBarHeight = 4;
constexpr int kBarTextGap = 4;
}  // namespace

MemoryUsage::MemoryUsage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("memory-usage"));
}

void MemoryUsage::setUsage(const QString& used, const QString& total) {
    if (used == m_used && total == m_total) return;
    m_used = used;
    m_total = total;
    update();
}

QString MemoryUsage::text() const { return usageText(m_used, m_total); }
double MemoryUsage::ratio() const { return usageRatio(m_used, m_total); }

void MemoryUsage::paint(QPainter& painter, const QRect& rect, const QString& used,
                        const QString& total, const QFont& font) {
    painter.save();
    QFont small = font;
    small.setPixelSize(11);
    const QFontMetrics metrics(small);
    const int blockHeight = kBarHeight + kBarTextGap + metrics.height();
    // Centres bar and text as one block: with a text height of 14 the block is 22, so a rect 30
    // high starts it 4 down. A rect lower than the block starts it at the top edge instead of
    // above it.
    const int top = rect.top() + std::max(0, (rect.height() - blockHeight) / 2);
    const QRectF track(rect.left(), top, rect.width(), kBarHeight);
    const double ratio = usageRatio(used, total);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kUsageTrackColour);
    painter.drawRoundedRect(track, 2, 2);
    // The colour takes the raw ratio and only the width is clamped, so a ratio of 1.5 fills the
    // track exactly and stays orange.
    painter.setBrush(usageColour(ratio));
    painter.drawRoundedRect(QRectF(track.left(), track.top(),
                                   track.width() * std::clamp(ratio, 0.0, 1.0), track.height()),
                            2, 2);
    painter.setFont(small);
    painter.setPen(QColor(0x33, 0x33, 0x33));
    const QRect textRect(rect.left(), top + kBarHeight + kBarTextGap, rect.width(),
                         metrics.height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(usageText(used, total), Qt::ElideRight, rect.width()));
    painter.restore();
}

void MemoryUsage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), m_used, m_total, font());
}

}  // namespace kestrovan
