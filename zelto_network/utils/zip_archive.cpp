/*
 * Reads and writes ZIP archives through libzip and hands failures back as Result values that carry
 * a text. The readers open a file through openFile, extractData opens bytes in memory, and both
 * hold the handle in an Archive, so an early return lets go of it. Unpacking goes over the entries
 * twice: the first pass turns each name into a target path and refuses the whole archive on a bad
 * one, the second writes. Names are decoded by entryName throughout, so a name listed by
 * entryNames finds its entry in entryBytes. create is the one writer, and its archive reaches the
 * disk only in zip_close.
 */
#include "utils/zip_archive.h"

#include "platform/console_code_page.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <cstring>
#include <memory>

namespace zip_archive {
namespace {

// zip_discard drops the handle without writing pending changes, so a create that returns early
// commits no half-filled archive.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

// A failed zip_open leaves no archive to ask, only a number. The text belongs to the error object,
// so it is copied into the QString before zip_error_fini frees it.
QString libzipError(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

QString archiveError(zip_t* archive) { return QString::fromUtf8(zip_strerror(archive)); }

// The one form in which a path reaches libzip: UTF-8, which libzip reads as UTF-8 on every
// platform (on Windows it widens the name to UTF-16 itself). The ANSI code page would turn
// a profile folder such as "C:\Users\Zoë" or a Chinese user name into '?' and the open
// would fail.
QByteArray libzipPath(const QString& path) { return path.toUtf8(); }

// A name without the UTF-8 flag is in the code page of the tool that packed it: UTF-8 when
// it reads as such (as many tools write it), else on Windows the OEM code page that
// Windows' own tools use, and elsewhere CP437, the format's default.
QString entryName(zip_t* archive, zip_uint64_t index) {
    // The result is UTF-8 whatever the stored encoding. A null becomes an empty name, which
    // safeEntryTarget refuses, so extraction then fails before it writes.
    const char* guessed = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
    if (!guessed) return {};
    const QByteArray name(guessed);
#ifdef _WIN32
    // The stored byte 0x81, no UTF-8 by itself, is guessed as CP437 "ü" and comes back as C3 BC:
    // the two texts differ, and the raw byte goes to the OEM decoder instead.
    const char* rawName = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    const QByteArray raw = rawName ? QByteArray(rawName) : name;
    // libzip guessed CP437 exactly when the raw bytes are no UTF-8 and hold no flag.
    if (raw != name) return QString::fromStdU16String(platform::decodeOemText(raw.toStdString()));
#endif
    return QString::fromUtf8(name);
}

// Executable bits of entries packed on Unix, so unpacked programs stay runnable.
void applyUnixMode(zip_t* archive, zip_uint64_t index, const QString& target) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0 ||
        opsys != ZIP_OPSYS_UNIX)
        return;
    // The upper 16 bits hold the Unix mode: 0x81ED0000 gives octal 0100755, which has executable
    // bits, while 0100644 has none and leaves the file as it is.
    const zip_uint32_t mode = attributes >> 16;
    if ((mode & 0111) == 0) return;
    // Bits are added to the permissions the new file already has, and one executable bit in the
    // archive sets all three.
    QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner |
                                      QFileDevice::ExeGroup | QFileDevice::ExeOther);
}

// Streams one file entry to `target`, replacing a file already there. The path is not checked
// here: it must come from safeEntryTarget, as extract sees to.
Result<> writeEntry(zip_t* archive, zip_uint64_t index, const QString& target) {
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return fail(QStringLiteral("cannot create the folder of ") + target);
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> entry(zip_fopen_index(archive, index, 0),
                                                            &zip_fclose);
    if (!entry) return fail(archiveError(archive));
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(out.errorString() + QStringLiteral(": ") + target);
    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t n = zip_fread(entry.get(), buffer, sizeof buffer);
        // Damaged data shows up here too, since libzip compares the checksum when it reaches the
        // end of the entry. The partial file is removed so that it can't pass for a whole one.
        if (n < 0) {
            out.close();
            out.remove();
            return fail(QString::fromUtf8(zip_file_strerror(entry.get())));
        }
        if (n == 0) break;
        if (out.write(buffer, n) != n) {
            // The reason is taken before close and remove, which reset the file's error text.
            const QString why = out.errorString();
            out.close();
            out.remove();
            return fail(why + QStringLiteral(": ") + target);
        }
    }
    // QFile buffers its writes, so a full disk may first be noticed at the flush.
    if (!out.flush()) return fail(out.errorString() + QStringLiteral(": ") + target);
    out.close();
    applyUnixMode(archive, index, target);
    return {};
}

Result<> extract(zip_t* archive, const QString& targetDir) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    // Holds one target per entry at the entry's own index, which is how the second pass finds it
    // again.
    QStringList targets;
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString name = entryName(archive, static_cast<zip_uint64_t>(i));
        const QString target = safeEntryTarget(targetDir, name);
        if (target.isEmpty())
            return fail(QStringLiteral("refused entry outside the target folder: ") + name);
        targets << target;
    }
    // Runs after the name check, so a refused archive does not even create the target folder.
    if (!QDir().mkpath(targetDir)) return fail(QStringLiteral("cannot create ") + targetDir);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const QString name = entryName(archive, index);
        const QString& target = targets[static_cast<qsizetype>(i)];
        // A trailing separator marks a folder entry. The name has to be asked, because cleanPath
        // has already stripped the separator from the target.
        if (name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'))) {
            if (!QDir().mkpath(target)) return fail(QStringLiteral("cannot create ") + target);
            continue;
        }
        // The first failure ends the unpacking; entries written before it stay on disk.
        if (Result<> written = writeEntry(archive, index, target); !written) return written;
    }
    return {};
}

Result<Archive> openFile(const QString& zipPath) {
    int code = 0;
    // Without ZIP_CREATE a missing file is an error. ZIP_CHECKCONS also makes libzip reject an
    // archive whose directory and entry headers disagree.
    zip_t* archive = zip_open(libzipPath(zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive) return fail(libzipError(code) + QStringLiteral(": ") + zipPath);
    return Archive(archive);
}

}  // namespace

// With the folder "/tmp/out", the entry "a\b//c.txt" becomes "/tmp/out/a/b/c.txt". A ".." segment
// is refused wherever it stands, so "a/../b" fails although it would stay inside.
QString safeEntryTarget(const QString& targetDir, const QString& entryName) {
    QString name = entryName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char(':')) ||
        name.contains(QChar(0)))
        return {};
    const QStringList segments = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.isEmpty()) return {};
    for (const QString& segment : segments)
        if (segment == QLatin1String("..")) return {};
    // The root is made absolute and clean first, so that it is a literal prefix of the cleaned
    // target compared below.
    const QString root = QDir::cleanPath(QDir(targetDir).absolutePath());
    const QString target =
        QDir::cleanPath(root + QLatin1Char('/') + segments.join(QLatin1Char('/')));
    // The separator belongs to the comparison: without it "/tmp/outside" would pass for a path in
    // "/tmp/out". An entry named "." cleans to the root itself and is refused here.
    if (!target.startsWith(root + QLatin1Char('/'))) return {};
    return target;
}

std::optional<TarCall> tarCall(const QString& zipPath, const QString& targetDir) {
    const QDir target(targetDir);
    // For the folder C:\Users\Zoë\app and the archive C:\Users\Zoë\dl\a.zip this is "..\dl\a.zip":
    // the shared part with the "ë" drops out.
    const QString archive =
        QDir::toNativeSeparators(target.relativeFilePath(QFileInfo(zipPath).absoluteFilePath()));
    // Control characters rule tar out as well as anything beyond ASCII.
    for (const QChar c : archive)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) return std::nullopt;
    return TarCall{target.absolutePath(),
                   {QStringLiteral("-xf"), archive, QStringLiteral("-C"), QStringLiteral(".")}};
}

Result<QStringList> entryNames(const QString& zipPath) {
    const Result<Archive> archive = openFile(zipPath);
    if (!archive) return archive.error();
    QStringList names;
    const zip_int64_t count = zip_get_num_entries(archive->get(), 0);
    for (zip_int64_t i = 0; i < count; ++i)
        names << entryName(archive->get(), static_cast<zip_uint64_t>(i));
    return names;
}

Result<QList<EntryFacts>> entryFacts(const QString& zipPath) {
    const Result<Archive> archive = openFile(zipPath);
    if (!archive) return archive.error();
    QList<EntryFacts> facts;
    const zip_int64_t count = zip_get_num_entries(archive->get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        // If the attributes cannot be read, the entry is reported as no link.
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        const bool read =
            zip_file_get_external_attributes(archive->get(), index, 0, &opsys, &attributes) == 0;
        // S_IFLNK in the file-type bits of the Unix mode.
        const bool link =
            read && opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & 0170000) == 0120000;
        // The format's strict reading (CP437 without the flag) differs from the raw bytes
        // exactly when a name without the flag holds bytes beyond ASCII.
        const char* raw = zip_get_name(archive->get(), index, ZIP_FL_ENC_RAW);
        const char* strict = zip_get_name(archive->get(), index, ZIP_FL_ENC_STRICT);
        // An unflagged "é" stored as C3 A9 reads strictly as two CP437 characters, so the texts
        // differ. A name that cannot be had in either form also counts as uncertain.
        const bool uncertain = !raw || !strict || std::strcmp(raw, strict) != 0;
        facts.push_back({entryName(archive->get(), index), link, uncertain});
    }
    return facts;
}

// Names are compared after decoding, and the first match in archive order wins when a name occurs
// twice.
Result<QByteArray> entryBytes(const QString& zipPath, const QString& name, qint64 limit) {
    const Result<Archive> archive = openFile(zipPath);
    if (!archive) return archive.error();
    const zip_int64_t count = zip_get_num_entries(archive->get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        if (entryName(archive->get(), index) != name) continue;
        zip_stat_t stat;
        zip_stat_init(&stat);
        // Without ZIP_STAT_SIZE the size field has no meaning, so neither the limit nor the buffer
        // could rest on it.
        if (zip_stat_index(archive->get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
            return fail(archiveError(archive->get()));
        // The declared size is held against the limit before memory of that size is taken.
        if (stat.size > static_cast<zip_uint64_t>(limit))
            return fail(name + QStringLiteral(" is larger than ") + QString::number(limit) +
                        QStringLiteral(" bytes"));
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> entry(
            zip_fopen_index(archive->get(), index, 0), &zip_fclose);
        if (!entry) return fail(archiveError(archive->get()));
        QByteArray bytes(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
        const zip_int64_t n = zip_fread(entry.get(), bytes.data(), stat.size);
        // The buffer starts uninitialized, so a short read must not get out. An empty entry
        // passes, with 0 bytes read of 0.
        if (n < 0 || static_cast<zip_uint64_t>(n) != stat.size)
            return fail(name + QStringLiteral(" cannot be read whole"));
        return bytes;
    }
    return fail(QStringLiteral("no entry ") + name);
}

Result<> extractFile(const QString& zipPath, const QString& targetDir) {
    const Result<Archive> archive = openFile(zipPath);
    if (!archive) return archive.error();
    return extract(archive->get(), targetDir);
}

Result<> extractData(const QByteArray& zipBytes, const QString& targetDir) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the bytes, and they are not copied: `zipBytes` has to outlive
    // the archive, which ends with this call.
    zip_source_t* source = zip_source_buffer_create(
        zipBytes.constData(), static_cast<zip_uint64_t>(zipBytes.size()), 0, &error);
    if (!source) {
        const QString why = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        return fail(why);
    }
    Archive archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        const QString why = QString::fromUtf8(zip_error_strerror(&error));
        // The archive takes over the source only when opening succeeds; after a failure it is
        // still ours to free.
        zip_source_free(source);
        zip_error_fini(&error);
        return fail(why);
    }
    zip_error_fini(&error);
    return extract(archive.get(), targetDir);
}

Result<> create(const QString& zipPath, const QList<Source>& sources) {
    QFile::remove(zipPath);
    int code = 0;
    Archive archive(zip_open(libzipPath(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!archive) return fail(libzipError(code) + QStringLiteral(": ") + zipPath);
    for (const Source& source : sources) {
        // libzip reads the sources only in zip_close, so this check names a missing file early.
        if (!QFileInfo(source.filePath).isFile())
            return fail(QStringLiteral("no such file: ") + source.filePath);
        // Offset 0 and length -1 take the whole file.
        zip_source_t* data =
            zip_source_file(archive.get(), libzipPath(source.filePath).constData(), 0, -1);
        if (!data) return fail(archiveError(archive.get()));
        const QByteArray name = source.nameInArchive.toUtf8();
        // A later source with the same name in the archive replaces the earlier one. On success
        // the archive owns `data`, on failure it must be freed here.
        const zip_int64_t index = zip_file_add(archive.get(), name.constData(), data,
                                               ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(data);
            return fail(archiveError(archive.get()));
        }
        zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                 0);
    }
    // zip_close writes through a temporary file, so a failure leaves nothing behind.
    if (zip_close(archive.get()) != 0) return fail(archiveError(archive.get()));
    // A successful zip_close has already freed the handle, so the closer must not discard it
    // again; after a failed one it still does.
    archive.release();
    return {};
}

}  // namespace zip_archive
