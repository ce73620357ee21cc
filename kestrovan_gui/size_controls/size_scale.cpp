#include "size_controls/size_scale.h"

#include <cmath>

namespace kestrovan {

int log2Floor(qint64 x) { return int(std::log(double(x)) / 0.6931471805599453); }

int nonLinearMapping(qint64 bytes) {
    const qint64 units = bytes / 512;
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

qint64 kibi(double number) { return qint64(number * 1024); }
qint64 mebi(double number) { return kibi(number) * 1024; }
qint64 gibi(double number) { return mebi(number) * 1024; }

}  // namespace

const std::vector<SizeUnit>& sizeUnits() {
    static const std::vector<SizeUnit> units{
        {QStringLiteral("B"), [](qint64 bytes) { return double(bytes); },
         [](double number) { return qint64(number); }},
        {QStringLiteral("KiB"), [](qint64 bytes) { return double(bytes) / 1024.0; }, kibi},
        {QStringLiteral("MiB"), [](qint64 bytes) { return double(bytes) / double(kMebi); }, mebi},
        {QStringLiteral("GiB"), [](qint64 bytes) { return double(bytes) / double(kGibi); }, gibi},
    };
    return units;
}

const SizeUnit& gibiUnit() { return sizeUnits().back(); }

QString niceNumber(double number) {
    if (number == std::trunc(number)) return QString::number(qint64(number));
    return QString::number(number, 'f', 2);
}

}  // namespace kestrovan
