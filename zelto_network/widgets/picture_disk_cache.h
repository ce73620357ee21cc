#pragma once

#include <QImage>
#include <QString>

#include <optional>

// Decoded pictures kept on disk between runs, in the application-support folder, one PNG
// file per address and width (the file's name is a digest of both, so no address reaches
// a path). The folder is bounded: past `kMaxFiles` files or `kMaxBytes` bytes the files
// used longest ago go. Every call blocks on the disk: run it in a worker.
class PictureDiskCache {
public:
    PictureDiskCache() = delete;

    static constexpr int kMaxFiles = 400;
    static constexpr qint64 kMaxBytes = 32LL * 1024 * 1024;
    // A kept picture is never larger; a bigger file is not one this cache wrote.
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;

    static QString folder();
    // Where the picture of `url` at `width` is kept.
    static QString fileOf(const QString& url, int width);
    // The kept picture of `url` at `width`, or nothing; a read counts as a use.
    static std::optional<QImage> read(const QString& url, int width);
    // Keeps `image` (at most `width` pixels wide) for `url`, then trims the folder.
    static void write(const QString& url, int width, const QImage& image);
};
