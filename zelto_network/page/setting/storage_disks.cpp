/*
 * Passes each measurement straight on to the disk plug-ins; the methods are virtual, so a subclass
 * can supply other figures.
 */
#include "page/setting/storage_disks.h"

#include "channelService/disk_plugins.h"

QCoro::Task<double> StorageDisks::folderSize(QString path, QString format) {
    return DiskPlugins::getFolderSize(std::move(path), std::move(format));
}

QCoro::Task<double> StorageDisks::maxEnabledDiskSize(QString path) {
    return DiskPlugins::getMaxEnabledDiskSize(std::move(path));
}

QCoro::Task<double> StorageDisks::diskSpace(QString path) {
    return DiskPlugins::getDiskSpace(std::move(path));
}
