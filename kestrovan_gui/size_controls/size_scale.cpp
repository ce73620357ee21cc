#include "size_controls/size_scale.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrovan {

int log2Floor(qint64 x) { return int(std::log(double(x)) / 0.6931471805599453); }

int nonLinearMapping(qint64 bytes) {
    // The scale starts at one unit: a smaller size (a daemon's disk size of 0 taken as a
    // minimum) is its first position rather than the logarithm of zero.
    const qint64 units = std::max<qint64>(bytes, 512) / 512;
    const int k = log2Floor(units);
    const qint64 p = qint64(1) << k;
    return int(8 * k + (8 * (units - p)) / p);
}

qint64 nonLinearInverseMapping(int position) {
    const int k = position / 8;
    const qint64 r = position & 7;
    const qint64 p = qint64(1) << k;
    return (p + (r * p) / 8) * 512;
}

SliderRange mappingRange(qint64 min, qint64 max) {
    const int top = nonLinearMapping(max);
    return {nonLinearMapping(min), nonLinearInverseMapping(top) < max ? top + 1 : top};
}

namespace {

// `number` of a unit of `unitBytes` as whole bytes of the unit below (whole bytes for
// bytes and KiB, whole KiB for MiB, whole MiB for GiB). The count is bounded before it
// is multiplied, so a size too large for 64 bits becomes the largest one of the unit
// instead of wrapping round.
qint64 wholeBytes(double number, qint64 unitBytes) {
    const double perUnit = unitBytes == 1 ? 1.0 : 1024.0;
    const qint64 step = unitBytes == 1 ? 1 : unitBytes / 1024;
    const qint64 most = std::numeric_limits<qint64>::max() / step;
    const double count = number * perUnit;
    if (!(count < double(most))) return most * step;
    if (!(count > -double(most))) return -most * step;
    return qint64(count) * step;
}

qint64 bytes(double number) { return wholeBytes(number, 1); }
qint64 kibi(double number) { return wholeBytes(number, kKibi); }
qint64 mebi(double number) { return wholeBytes(number, kMebi); }
qint64 gibi(double number) { return wholeBytes(number, kGibi); }

}  // namespace

const std::vector<SizeUnit>& sizeUnits() {
    static const std::vector<SizeUnit> units{
        {QStringLiteral("B"), [](qint64 count) { return double(count); }, bytes},
        {QStringLiteral("KiB"), [](qint64 bytes) { return double(bytes) / 1024.0; }, kibi},
        {QStringLiteral("MiB"), [](qint64 bytes) { return double(bytes) / double(kMebi); }, mebi},
        {QStringLiteral("GiB"), [](qint64 bytes) { return double(bytes) / double(kGibi); }, gibi},
    };
    return units;
}

QString niceNumber(double number) {
    if (number == std::trunc(number)) return QString::number(number, 'f', 0);
    return QString::number(number, 'f', 2);
}

}  // namespace kestrovan
