#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// MD5 digests as lower-case hexadecimal text, the form the servers publish.
namespace md5 {

QString ofBytes(const QByteArray& bytes);
// Reads the file in chunks; nothing when it cannot be read.
std::optional<QString> ofFile(const QString& path);
// Whether a file's digest equals a published digest text (trimmed, any letter case).
bool fileMatches(const QString& path, const QString& expectedHex);

}  // namespace md5
