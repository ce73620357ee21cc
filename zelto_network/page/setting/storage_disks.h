#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// The disk measurements of the storage settings: folder sizes and free drive space, in
// GiB (or bytes for the format "bytes"). By default they come from the disk plug-ins;
// a controller can be given other measurements of the same meaning.
class StorageDisks {
public:
    virtual ~StorageDisks() = default;
    // Whole GiB and at least 2, or bytes for "bytes"; 2.0 on failure.
    virtual QCoro::Task<double> folderSize(QString path, QString format = QStringLiteral("gb"));
    // Free space of the path's drive in whole GiB; 0 on failure.
    virtual QCoro::Task<double> maxEnabledDiskSize(QString path);
    virtual QCoro::Task<double> diskSpace(QString path);
};
