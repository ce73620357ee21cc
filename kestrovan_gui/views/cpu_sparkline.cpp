/*
 * Draws a CPU history as a polyline over a filled area. The widget repaints whenever its history
 * cell changes, and paintEvent passes the cell's current samples to the static paint, which works
 * with a painter and samples from elsewhere too.
 */
#include "views/cpu_sparkline.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kestrovan {

namespace {
constexpr double kTopPercent = 110;
}

CpuSparkline::CpuSparkline(ProviderContainer& container, const QString& name, QWidget* parent)
    : QWidget(parent), m_usages(cpuUsagesProvider(container, name)) {
    setObjectName(QStringLiteral("cpu-sparkline"));
    connect(m_usages.get(), &CellBase::changed, this, qOverload<>(&QWidget::update));
}

void CpuSparkline::paint(QPainter& painter, const QRectF& rect, const QVector<double>& samples) {
    // One sample would make the step below divide by zero.
    if (samples.size() < 2 || rect.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double step = rect.width() / double(samples.size() - 1);
    auto point = [&](qsizetype index) {
        // A sample of 100 reaches 100 / 110, about 0.91 of the height, so full load stays below
        // the top edge.
        const double share = std::clamp(samples[index] / kTopPercent, 0.0, 1.0);
        return QPointF(rect.left() + step * double(index), rect.bottom() - share * rect.height());
    };
    QPainterPath line(point(0));
    for (qsizetype index = 1; index < samples.size(); ++index) line.lineTo(point(index));
    QPainterPath area = line;
    area.lineTo(rect.right(), rect.bottom());
    area.lineTo(rect.left(), rect.bottom());
    area.closeSubpath();
    painter.fillPath(area, QColor(0x71, 0x71, 0x71));
    painter.setPen(QPen(QColor(0x66, 0x66, 0x66), 1));
    painter.drawPath(line);
    painter.restore();
}

void CpuSparkline::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_usages->get());
}

}  // namespace kestrovan
