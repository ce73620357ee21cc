#pragma once

#include "common/result.h"

#include <QByteArray>
#include <QString>

// MD5 digests as lower-case hexadecimal text, the form the servers publish.
namespace md5 {

QString ofBytes(const QByteArray& bytes);
// Reads the file in chunks; a failure when it cannot be read.
Result<QString> ofFile(const QString& path);
// Whether a published text is a digest: 32 hexadecimal digits, any letter case,
// surrounding blanks ignored. An empty text is none.
bool isDigest(const QString& text);
// Whether a file's digest equals a published digest text (trimmed, any letter case).
bool fileMatches(const QString& path, const QString& expectedHex);

}  // namespace md5
