#pragma once

// The texts and measures of the instance status and usage views: the short form of a
// byte count, the used-over-total ratio with its colour and text, and the state text.

#include "generated/protocol.h"

#include <QColor>
#include <QString>

namespace kestrovan {

// A decimal byte count in its short form: one decimal and the unit with no blank
// ("1.5GiB", "512.0MiB", "1.0KiB"), or the count and "B" below 1024 ("1023B").
QString shortByteCount(const QString& count);

// used / total, read as real numbers (used 0 and total 1 when a text is not a number);
// 0 when the quotient is infinite or not a number. Not capped at 1.
double usageRatio(const QString& used, const QString& total);
// Orange from 0.8 on, blue below.
QColor usageColour(double ratio);
inline const QColor kUsageTrackColour{0xD6, 0xE6, 0xF5};
// "-" when the ratio is 0, else "<used> / <total>" in short forms.
QString usageText(const QString& used, const QString& total);

// "launching" while launching, else the status name in lower case with blanks for
// underscores ("delayed shutdown").
QString statusText(InstanceStatus_Status status, bool launching);

}  // namespace kestrovan
