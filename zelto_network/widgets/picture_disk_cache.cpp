/*
 * Stores scaled pictures as PNG files and reads them back, with no index beside the folder itself.
 * `fileOf` turns address and width into a file name, so `read` and `write` meet at the same path
 * without sharing any state in memory. `write` encodes, checks and commits a file, then lets
 * `trim` delete from the old end of the folder. Failures stay quiet: `read` gives nothing and
 * `write` simply returns.
 */
#include "widgets/picture_disk_cache.h"

#include "platform/known_folders.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>

#include <algorithm>

namespace {

// The files used longest ago go until both bounds hold. `written`, the one just kept,
// counts as the newest whatever the clock's resolution says.
void trim(const QString& written) {
    QFileInfoList files = QDir(PictureDiskCache::folder())
                              .entryInfoList({QStringLiteral("*.png")}, QDir::Files, QDir::Time);
    // Moves the new file to index 0, which the loop below never deletes; the others keep their
    // order, newest modification first.
    std::stable_partition(files.begin(), files.end(),
                          [&written](const QFileInfo& file) { return file.filePath() == written; });
    qint64 bytes = 0;
    for (qsizetype i = 0; i < files.size(); ++i) {
        // The sum also counts files already removed, so once the byte bound is passed every older
        // file goes too. By count, index 400 is the first to go, which leaves 400 files.
        bytes += files[i].size();
        if (i > 0 && (i >= PictureDiskCache::kMaxFiles || bytes > PictureDiskCache::kMaxBytes))
            QFile::remove(files[i].filePath());
    }
}

}  // namespace

QString PictureDiskCache::folder() {
    return QDir(KnownFolders::current().appSupport).filePath(QStringLiteral("picture_cache"));
}

QString PictureDiskCache::fileOf(const QString& url, int width) {
    // The space keeps the two parts apart: without it, width 12 with "3a" and width 123 with "a"
    // would share one key.
    const QByteArray key = QByteArray::number(width) + ' ' + url.toUtf8();
    const QString name =
        QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex());
    return QDir(folder()).filePath(name + QStringLiteral(".png"));
}

std::optional<QImage> PictureDiskCache::read(const QString& url, int width) {
    QFile file(fileOf(url, width));
    if (!file.exists() || file.size() > kMaxFileBytes || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(file.read(kMaxFileBytes));
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    // The size is asked for before the pixels are decoded, so an oversized picture is refused
    // before `reader.read` runs. At width 100 the tallest accepted picture is 1600.
    const QSize size = reader.size();
    // Only what this cache writes: a PNG no wider than asked for.
    if (!size.isValid() || size.width() > width || size.height() > 16 * width) return std::nullopt;
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    return image;
}

void PictureDiskCache::write(const QString& url, int width, const QImage& image) {
    if (image.isNull() || image.width() > width) return;
    // Encoded in memory first, so that the size limit is checked before the disk is touched.
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "png") || encoded.size() > kMaxFileBytes) return;
    if (!QDir().mkpath(folder())) return;
    const QString path = fileOf(url, width);
    // QSaveFile replaces the target only on `commit`, so a failed write leaves an earlier picture
    // as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(encoded) != encoded.size() || !file.commit())
        return;
    trim(path);
}
