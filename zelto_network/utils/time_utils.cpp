/*
 * Formats countdowns, durations and moments as text. getTimeDifferenceString measures the time
 * left against the shared Clock and leaves the layout to formatTimeDuration; the other functions
 * stand alone.
 */
#include "utils/time_utils.h"

#include "common/clock.h"

#include <cmath>

namespace {

QString twoDigits(qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

}  // namespace

QStringList TimeUtils::getTimeDifferenceString(const QDateTime& moment) {
    const qint64 left = Clock::instance().now().msecsTo(moment);
    // A moment equal to now has not passed yet and gives "00", "00", "0".
    if (left < 0) return {QStringLiteral("ok")};
    return formatTimeDuration(std::chrono::milliseconds(left));
}

QStringList TimeUtils::formatTimeDuration(std::chrono::milliseconds duration) {
    // Fractions are cut off, not rounded: 59999 ms count as 59 seconds.
    const qint64 totalSeconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    const qint64 hours = totalSeconds / 3600;
    const qint64 minutes = totalSeconds / 60 % 60;
    const qint64 seconds = totalSeconds % 60;
    // 3725 seconds give "01", "02", "05", while 125 seconds give "00", "2", "05".
    if (hours >= 1) return {twoDigits(hours), twoDigits(minutes), twoDigits(seconds)};
    if (minutes >= 1) return {QStringLiteral("00"), QString::number(minutes), twoDigits(seconds)};
    return {QStringLiteral("00"), QStringLiteral("00"), QString::number(seconds)};
}

QString formatted(const QDateTime& moment) {
    return QString::number(moment.date().year()) +
           moment.toString(QStringLiteral("-MM-dd HH:mm:ss"));
}

QString toTimeFormat(double seconds) {
    // The unit is chosen before rounding, so 59.999 still reads as 60.00 seconds.
    if (seconds < 60) return QString::number(seconds, 'f', 2) + QStringLiteral(" 秒");
    if (seconds < 3600) return QString::number(seconds / 60, 'f', 2) + QStringLiteral(" 分钟");
    return QString::number(seconds / 3600, 'f', 2) + QStringLiteral(" 小时");
}
