#pragma once

#include "common/result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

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

// An entry as another unpacker may write it: a link when its Unix mode says so (tar and
// many updaters then make a symbolic link, whatever the name promises); a name of
// uncertain encoding when it lacks the UTF-8 flag and holds bytes beyond ASCII (each
// unpacker decodes it in a code page of its own, so the file it writes is its guess).
struct EntryFacts {
    QString name;
    bool isLink = false;
    bool uncertainName = false;
};
Result<QList<EntryFacts>> entryFacts(const QString& zipPath);

// The bytes of the entry named `name`; a failure when there is none, when it is larger
// than `limit` bytes, or when it cannot be read whole.
Result<QByteArray> entryBytes(const QString& zipPath, const QString& name, qint64 limit);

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

// How the system's tar unpacks `zipPath` into the existing folder `targetDir`: started in
// `targetDir` with "-xf", the archive named relative to that folder, "-C" and ".". Windows'
// tar.exe reads its arguments in the ANSI code page, so a whole path below a profile folder
// such as "C:\Users\Zoë" or a Chinese user name would reach it as '?' (or as a best-fit
// look-alike that names another file); the working folder goes to the system as UTF-16.
// Absent when even the relative name holds a character outside ASCII: tar is then not
// run and the archive is unpacked in-process.
struct TarCall {
    QString workingDirectory;
    QStringList arguments;
};
std::optional<TarCall> tarCall(const QString& zipPath, const QString& targetDir);

}  // namespace zip_archive
