#pragma once

#include "common/result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// ZIP archives: unpacking that never writes outside its target folder, and packing.
// Both block; callers on the UI thread run them through async::runInWorker.
namespace zip_archive {

// Where entry `entryName` lands inside `targetDir`, or an empty text when the entry
// would leave the folder: ".." segments, absolute paths, drive letters or any ":"
// (Windows streams), backslash separators that climb, empty names. Backslashes count
// as separators, as they do on Windows.
QString safeEntryTarget(const QString& targetDir, const QString& entryName);

// The names of the entries in archive order; an error when the file is no ZIP archive.
Result<QStringList> entryNames(const QString& zipPath);

// Unpacks the archive file (or its bytes) into `targetDir`, created with its parents
// when missing. Every entry name is checked first: an archive with one entry that would
// leave the folder is refused as a whole and nothing is written. Each file entry is
// written completely before the next one; folder entries are created.
Result<> extractFile(const QString& zipPath, const QString& targetDir);
Result<> extractData(const QByteArray& zipBytes, const QString& targetDir);

struct Source {
    QString filePath;       // the file on disk
    QString nameInArchive;  // forward slashes, relative
};

// Writes a new archive (replacing one at `zipPath`) holding `sources` in order,
// deflate-compressed. Nothing is left at `zipPath` when it fails.
Result<> create(const QString& zipPath, const QList<Source>& sources);

}  // namespace zip_archive
