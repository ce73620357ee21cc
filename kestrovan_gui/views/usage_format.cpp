/*
 * Converts the decimal count strings and status values into the texts, ratio and colour that the
 * views paint. The functions keep no state, and unreadable numbers fall back to defaults instead
 * of failing.
 */
#include "views/usage_format.h"

#include <cmath>

namespace kestrovan {

QString shortByteCount(const QString& count) {
    const qint64 n = count.toLongLong();
    struct Unit {
        qint64 size;
        const char* name;
    };
    // Largest unit first, since the first one that fits wins: 1610612736 gives "1.5GiB". The unit
    // is chosen before rounding, so 1048575 becomes "1024.0KiB".
    static constexpr Unit units[] = {{1073741824, "GiB"}, {1048576, "MiB"}, {1024, "KiB"}};
    for (const Unit& unit : units)
        if (n >= unit.size)
            return QString::number(double(n) / double(unit.size), 'f', 1) +
                   QLatin1String(unit.name);
    return QString::number(n) + u'B';
}

double usageRatio(const QString& used, const QString& total) {
    bool usedRead = false;
    bool totalRead = false;
    double usedValue = used.toDouble(&usedRead);
    double totalValue = total.toDouble(&totalRead);
    if (!usedRead) usedValue = 0;
    if (!totalRead) totalValue = 1;
    const double ratio = usedValue / totalValue;
    // A total of "0" gives infinity or not-a-number, which would upset the bar width and the
    // colour choice.
    return std::isfinite(ratio) ? ratio : 0.0;
}

QColor usageColour(double ratio) {
    return ratio >= 0.8 ? QColor(0xEC, 0x6C, 0x04) : QColor(0x00, 0x66, 0xCC);
}

QString usageText(const QString& used, const QString& total) {
    if (usageRatio(used, total) == 0) return QStringLiteral("-");
    return shortByteCount(used) + QStringLiteral(" / ") + shortByteCount(total);
}

QString statusText(InstanceStatus_Status status, bool launching) {
    if (launching) return QStringLiteral("launching");
    return QString::fromStdString(InstanceStatus_Status_Name(status)).toLower().replace(u'_', u' ');
}

}  // namespace kestrovan
