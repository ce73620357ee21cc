#pragma once

#include <QString>

#include <optional>
#include <variant>

// The rules of the storage quota field: its bounds, the rewrite of a typed value two
// seconds after typing, and the check of a value about to be saved.
namespace storage_quota {

// A number in its default text form: whole numbers keep one decimal ("2.0", "101.0"),
// others their shortest form ("12.5").
QString numberText(double value);

// Free drive space above this counts as this much.
inline constexpr double kFreeSpaceCap = 2048;

struct Bounds {
    double folderSize = 0;  // GiB as measured, at least 2 in practice
    double maxStorageSize = 2;
    // The quota may never be smaller than the data held, nor than 2.
    double minimum() const { return folderSize >= 2 ? folderSize : 2; }
    // "2" when the floor of 2 applies, else the folder size's default form.
    QString minimumText() const;
    // "<minimum>~<maximum>", e.g. "2.0~101.0".
    QString rangeHint() const;
};

// The bounds for a folder of `folderSize` GiB on a drive with `freeSpace` GiB free.
Bounds boundsFor(double folderSize, double freeSpace);

// What two seconds after a change do to the field: a new text and a warning (already
// translated), each when there is one.
struct Rewrite {
    std::optional<QString> text;
    std::optional<QString> warning;
};
Rewrite rewriteTyped(const QString& fieldText, const Bounds& bounds);

// A save refused with this (translated) warning, or the value to apply.
using SaveCheck = std::variant<QString, double>;
SaveCheck checkSave(const QString& fieldText, qint64 configuredGB, const Bounds& bounds);

// The whole gigabytes stored for a saved value: its fraction cut off.
qint64 storedGB(double value);

}  // namespace storage_quota
