#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>

// Countdown and duration texts.
class TimeUtils {
public:
    TimeUtils() = delete;

    // The time from now (the clock's) until `moment` as [hours, minutes, seconds];
    // ["ok"] when the moment has passed.
    static QStringList getTimeDifferenceString(const QDateTime& moment);

    // [hours, minutes, seconds]: from one hour on each field has two digits (hours of
    // 10 or more as they are, a day or more as whole hours); below one hour "00", the
    // minutes without padding and two-digit seconds; below one minute "00", "00" and
    // the seconds without padding.
    static QStringList formatTimeDuration(std::chrono::milliseconds duration);
};

// "yyyy-MM-dd HH:mm:ss" of the moment in its own time zone; the year is not padded.
QString formatted(const QDateTime& moment);

// Seconds as a text with two decimals: below 60 seconds " 秒", below 3600 minutes
// " 分钟", else hours " 小时" (a value that is no number counts as hours).
QString toTimeFormat(double seconds);
