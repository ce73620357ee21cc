#pragma once

#include <QString>

#include <optional>

// Free space per drive, what the window shell's disk-space plug-in answers.
class DesktopDiskSpace {
public:
    static DesktopDiskSpace& instance();

    // The free bytes of a drive such as "C:"; absent when the drive cannot be read.
    std::optional<qint64> getFreeSpace(const QString& drive) const;

private:
    DesktopDiskSpace() = default;
};
