#pragma once

#include "common/result.h"

#include <QString>

// Free space per drive, what the window shell's disk-space plug-in answers.
class DesktopDiskSpace {
public:
    static DesktopDiskSpace& instance();

    // The free bytes of a drive such as "C:"; fails when the drive cannot be read.
    Result<qint64> getFreeSpace(const QString& drive) const;

private:
    DesktopDiskSpace() = default;
};
