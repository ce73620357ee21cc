/*
 * Works out the chart's axis ranges, label positions and label texts, and the empty days for a
 * chart without data. Heights are measured on the primary axis; the right axis converts them in
 * proportion to its own maximum.
 */
#include "page/home/chart_axis.h"

#include "common/clock.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ChartAxis {

double primaryMaxY(const QList<IncomeData>& days) {
    if (days.isEmpty()) return kFloor;
    double largest = days.front().y;
    for (const IncomeData& day : days) largest = std::max(largest, day.y);
    // The floor keeps the range from collapsing when all days are zero.
    return kHeadroom * std::max(largest, kFloor);
}

QString formatYAxisLabel(double value) {
    // 1500 gives "1.5k"; below 1000 the fraction is cut off, so 999.9 gives "999".
    if (value >= 1'000'000) return QString::number(value / 1'000'000, 'f', 1) + QLatin1Char('m');
    if (value >= 1'000) return QString::number(value / 1'000, 'f', 1) + QLatin1Char('k');
    return QString::number(static_cast<qint64>(std::trunc(value)));
}

double leftInterval(double primaryMax) { return primaryMax / 4; }

double rightInterval(double primaryMax) { return std::max(primaryMax / 4, 1.0); }

QString formatMark(double mark) {
    if (mark == 0) return QStringLiteral("0");
    if (mark < 0.1) return QString::number(mark, 'f', 3);
    if (mark < 1) return QString::number(mark, 'f', 2);
    if (mark == std::trunc(mark)) return QString::number(static_cast<qint64>(mark));
    return QString::number(mark, 'f', 1);
}

std::optional<QString> rightAxisLabel(double value, double primaryMax, double pcdnMax) {
    if (primaryMax <= 0 || pcdnMax <= 0) return std::nullopt;
    // With maxima of 200 and 8, height 100 means 4, which is a mark and gets "4". Height 90 means
    // 3.6, which is 0.4 from that mark; the limit is 0.08, so it gets no label.
    const double income = value / primaryMax * pcdnMax;
    const std::array<double, 5> marks{0, pcdnMax / 4, pcdnMax / 2, 3 * pcdnMax / 4, pcdnMax};
    double nearest = marks.front();
    for (double mark : marks) {
        if (std::abs(mark - income) <= std::abs(nearest - income)) nearest = mark;
    }
    if (std::abs(nearest - income) >= pcdnMax / 100) return std::nullopt;
    return formatMark(nearest);
}

QList<double> labelHeights(double primaryMax, double interval) {
    QList<double> heights;
    if (interval <= 0) return heights;
    // A step that lands on the top within rounding still gets its label.
    const double slack = interval * 1e-9;
    // Multiplying instead of adding up keeps rounding errors from accumulating.
    for (int k = 0; k * interval <= primaryMax + slack; ++k) heights.append(k * interval);
    return heights;
}

QList<IncomeData> defaultDays() {
    const QDate today = Clock::instance().now().date();
    QList<IncomeData> days;
    // Counts from 13 down to 0, giving fourteen days with today last.
    for (int back = 13; back >= 0; --back)
        days.append(IncomeData{today.addDays(-back).toString(QStringLiteral("MM-dd")), 0, false});
    return days;
}

}  // namespace ChartAxis
