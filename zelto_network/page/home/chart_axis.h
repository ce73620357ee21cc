#pragma once

#include "services/miner_revenue_records.h"

#include <QList>
#include <QString>

#include <optional>

// The income chart's scale: both node kinds share one height P, the storage node's
// incomes on the left axis and the PCDN node's, scaled by its own maximum A onto P, on
// the right.
namespace ChartAxis {

inline constexpr double kFloor = 4;
inline constexpr double kHeadroom = 1.1;

// P: 4 for no days; otherwise 1.1 × the larger of the largest income and 4.
double primaryMaxY(const QList<IncomeData>& days);
// A left label: "1.2m" from a million, "3.4k" from a thousand, else the integer part.
QString formatYAxisLabel(double value);
// The left axis' step: P / 4.
double leftInterval(double primaryMax);
// The right axis' step: P / 4, at least 1.
double rightInterval(double primaryMax);
// The right label at height v: the mark of 0, A/4, A/2, 3A/4, A nearest to v scaled
// back to USDC (the later one on a tie), when it lies within A/100 of it; none otherwise
// or while P or A is not above 0.
std::optional<QString> rightAxisLabel(double value, double primaryMax, double pcdnMax);
// A right mark: "0", 3 decimals below 0.1, 2 below 1, whole from 1 when it has no
// fraction, else 1 decimal.
QString formatMark(double mark);
// The heights at which an axis of step `interval` puts labels, 0 to P.
QList<double> labelHeights(double primaryMax, double interval);
// The day list to draw when the storage side has none: the 14 days up to today, labelled
// "MM-dd", all 0.
QList<IncomeData> defaultDays();

}  // namespace ChartAxis
