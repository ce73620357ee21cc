/*
 * Reports folder sizes and free drive space as doubles, noting the steps of each request in a
 * LogBuffer. Sizes come from BatShRunner's script, free space from DesktopDiskSpace once the drive
 * letter is cut from the path. Failures do not reach the caller as errors: free space becomes 0.0,
 * and a failed measurement arrives as the runner's 2 bytes.
 */
#include "channelService/disk_plugins.h"

#include "channelService/desktop_disk_space.h"
#include "command/bat_sh_runner.h"
#include "utils/log_buffer.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

double DiskPlugins::wholeGiB(qint64 bytes) {
    // std::round takes halves away from zero: 1.5 GiB is 2.
    return std::round(static_cast<double>(bytes) / kGiB);
}

QString DiskPlugins::_extractDriveLetter(const QString& path) {
    // Anchored at the start, so a relative path or a network share gives the empty text and its
    // free space counts as 0.0.
    static const QRegularExpression drive(QStringLiteral("^([A-Za-z]:)"));
    const QRegularExpressionMatch match = drive.match(path);
    return match.hasMatch() ? match.captured(1) : QString();
}

QCoro::Task<double> DiskPlugins::getFolderSize(QString path, QString format) {
    LogBuffer buffer(QStringLiteral("[DiskPlugins] : "));
    buffer.add(QStringLiteral("FolderSize:path:") + path + QLatin1Char('}'));
    const qint64 size = co_await BatShRunner::_instance().getFileSize(path);
    buffer.add(QStringLiteral("size:") + QString::number(size) + QLatin1Char('}'));
    if (format.toLower() == QLatin1String("bytes")) co_return static_cast<double>(size);
    // The floor also covers a failed measurement: 2 bytes round to 0.0 and come out as 2.0, the
    // same as a real folder of 1 GiB.
    co_return std::max(2.0, wholeGiB(size));
}

QCoro::Task<double> DiskPlugins::getMaxEnabledDiskSize(QString path) {
    LogBuffer buffer(QStringLiteral("[DiskPlugins] : "));
    buffer.add(QStringLiteral("DiskSpaceAnalyzer: ") + path);
    const QString drive = _extractDriveLetter(path);
    if (drive.isEmpty()) {
        buffer.add(QStringLiteral("Invalid drive letter in path: ") + path +
                   QStringLiteral(";call 0.0"));
        co_return 0.0;
    }
    const Result<qint64> free = DesktopDiskSpace::instance().getFreeSpace(drive);
    if (!free) {
        buffer.add(QStringLiteral(" Error: ") + free.error().message +
                   QStringLiteral(";call 0.0 "));
        co_return 0.0;
    }
    // Under half a GiB rounds to 0.0 as well, but without the log entry below.
    if (*free > 0) co_return wholeGiB(*free);
    buffer.add(QStringLiteral("No free space available: ") + drive + QStringLiteral(" call 0.0"));
    co_return 0.0;
}

QCoro::Task<double> DiskPlugins::getDiskSpace(QString path) {
    LogBuffer buffer(QStringLiteral("[DiskPlugins] : "));
    buffer.add(QStringLiteral("DiskSpace : ") + path);
    const QString drive = _extractDriveLetter(path);
    if (drive.isEmpty()) {
        buffer.add(QStringLiteral("Invalid drive letter in path: ") + path);
        co_return 0.0;
    }
    const Result<qint64> free = DesktopDiskSpace::instance().getFreeSpace(drive);
    if (!free) buffer.add(QStringLiteral("Error: ") + free.error().message);
    // An unreadable drive counts as 0 bytes and so needs no return of its own.
    co_return wholeGiB(free.value_or(0));
}
