/*
 * Answers how many bytes are free on a drive by asking QStorageInfo about its root.
 */
#include "channelService/desktop_disk_space.h"

#include <QStorageInfo>

DesktopDiskSpace& DesktopDiskSpace::instance() {
    static DesktopDiskSpace space;
    return space;
}

Result<qint64> DesktopDiskSpace::getFreeSpace(const QString& drive) const {
    // "C:" alone would mean the current folder on that drive; "C:/" is its root.
    const QStorageInfo storage(drive + QLatin1Char('/'));
    if (!storage.isValid() || !storage.isReady())
        return fail(QStringLiteral("the free space of ") + drive + QStringLiteral(" is unknown"));
    return storage.bytesAvailable();
}
