#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// Folder sizes and free drive space in GiB, for the storage and PCDN settings.
class DiskPlugins {
public:
    DiskPlugins() = delete;

    static constexpr double kGiB = 1073741824.0;
    // A byte count in GiB rounded to a whole number, halves away from zero.
    static double wholeGiB(qint64 bytes);

    // The folder's size: in bytes for `format` "bytes" (any letter case), else in GiB
    // rounded to a whole number and at least 2.0.
    static QCoro::Task<double> getFolderSize(QString path, QString format = QStringLiteral("gb"));
    // Free space of the path's drive in whole GiB; 0.0 when there is no drive letter.
    static QCoro::Task<double> getMaxEnabledDiskSize(QString path);
    static QCoro::Task<double> getDiskSpace(QString path);
    // "D:" of a path that begins with a drive letter and a colon, else the empty text.
    static QString _extractDriveLetter(const QString& path);
};
