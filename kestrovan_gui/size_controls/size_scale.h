#pragma once

// The byte scale of the size sliders, eight equal steps per doubling on a grid of
// 512-byte units (1 GiB is position 168, 1.5 GiB 172), and the units a size is typed in.

#include <QString>
#include <QtGlobal>

#include <vector>

namespace kestrovan {

inline constexpr qint64 kKibi = 1024;
inline constexpr qint64 kMebi = kKibi * 1024;
inline constexpr qint64 kGibi = kMebi * 1024;

// floor(ln(x) / ln 2) in double precision, x positive.
int log2Floor(qint64 x);
// The position of a size; a size between grid points maps to the lower one, a size
// under 512 bytes to position 0.
int nonLinearMapping(qint64 bytes);
// The size of a position.
qint64 nonLinearInverseMapping(int position);

// A slider's range over the scale: the top reaches `max` even when it is no grid point
// (one position more, whose size is the next grid size above).
struct SliderRange {
    int lowest = 0;
    int highest = 0;
};
SliderRange mappingRange(qint64 min, qint64 max);

// One unit of the unit menu: its text and the two conversions. Fractional counts become
// whole bytes of the unit below (a fraction of a GiB whole MiB, of a MiB whole KiB); a
// count too large for 64 bits gives the largest size of the unit, never a wrapped one.
struct SizeUnit {
    QString text;
    double (*toUnit)(qint64 bytes);
    qint64 (*fromUnit)(double number);
};
// "B", "KiB", "MiB", "GiB", in menu order.
const std::vector<SizeUnit>& sizeUnits();

// The integer text when the number has no fraction, else exactly two decimals.
QString niceNumber(double number);

}  // namespace kestrovan
