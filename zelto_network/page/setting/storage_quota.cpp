/*
 * Works out the allowed quota range and judges the field's text against it. boundsFor makes the
 * range, rewriteTyped corrects a text and checkSave accepts or refuses it for saving. Nothing is
 * kept between calls.
 */
#include "page/setting/storage_quota.h"

#include "l10n/translation.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace storage_quota {
namespace {

// NaN is rejected because it compares false with both limits and would pass as in range. Infinity
// is let through and caught by the maximum.
std::optional<double> number(const QString& text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || std::isnan(value)) return std::nullopt;
    return value;
}

QString maximumWarning(const Bounds& bounds) {
    return l10n::text(QStringLiteral("storage_maximum")) + numberText(bounds.maxStorageSize) +
           QStringLiteral("GB");
}

QString minimumWarning(const Bounds& bounds) {
    return l10n::text(QStringLiteral("storage_minimum")) + bounds.minimumText() +
           QStringLiteral("GB");
}

}  // namespace

// Whole values keep one decimal, so 50 gives "50.0"; others take the shortest exact form, such as
// "37.25".
QString numberText(double value) {
    if (std::isfinite(value) && value == std::floor(value) && std::abs(value) < 1e15)
        return QString::number(value, 'f', 1);
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// A size of 1.5 gives "2", while exactly 2 gives "2.0".
QString Bounds::minimumText() const {
    return folderSize >= 2 ? numberText(folderSize) : QStringLiteral("2");
}

QString Bounds::rangeHint() const {
    return minimumText() + QLatin1Char('~') + numberText(maxStorageSize);
}

// The folder's own size counts as available, since the quota covers it too. With 10 used and
// 90.456 free, below the cap, the maximum is 100.46.
Bounds boundsFor(double folderSize, double freeSpace) {
    const double free = std::min(freeSpace, kFreeSpaceCap);
    return {folderSize, std::round((free + folderSize) * 100) / 100};
}

// An empty text is left alone so that the field can be cleared. With a minimum of 10, a 5 becomes
// "10.00" with a warning.
Rewrite rewriteTyped(const QString& fieldText, const Bounds& bounds) {
    const QString text = fieldText.trimmed();
    if (text.isEmpty()) return {};
    const std::optional<double> value = number(text);
    if (!value) return {QStringLiteral("2"), std::nullopt};
    if (*value > bounds.maxStorageSize)
        return {numberText(bounds.maxStorageSize), maximumWarning(bounds)};
    if (*value < bounds.minimum())
        return {QString::number(bounds.minimum(), 'f', 2), minimumWarning(bounds)};
    return {};
}

SaveCheck checkSave(const QString& fieldText, qint64 configuredGB, const Bounds& bounds) {
    const QString text = fieldText.trimmed();
    if (text.isEmpty()) return l10n::text(QStringLiteral("noDataModified"));
    const std::optional<double> value = number(text);
    if (!value) return l10n::text(QStringLiteral("msg_dialog_invalidInput"));
    // Tested before the range, so the configured value counts as unchanged even when it lies
    // outside the limits.
    if (*value == static_cast<double>(configuredGB))
        return l10n::text(QStringLiteral("noDataModified"));
    if (*value > bounds.maxStorageSize) return maximumWarning(bounds);
    if (*value < bounds.minimum()) return minimumWarning(bounds);
    return *value;
}

// Drops the fraction, so 50.9 is stored as 50.
qint64 storedGB(double value) { return static_cast<qint64>(std::trunc(value)); }

}  // namespace storage_quota
