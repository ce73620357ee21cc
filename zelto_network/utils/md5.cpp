/*
 * Turns bytes or a file's content into an MD5 hex text, and checks or compares digest texts given
 * from outside; fileMatches builds on ofFile, so an unreadable file counts as a mismatch.
 */
#include "utils/md5.h"

#include <QCryptographicHash>
#include <QFile>

namespace md5 {

QString ofBytes(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

Result<QString> ofFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString() + QStringLiteral(": ") + path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file)) return fail(QStringLiteral("cannot read ") + path);
    return QString::fromLatin1(hash.result().toHex());
}

bool isDigest(const QString& text) {
    const QString digest = text.trimmed();
    if (digest.size() != 32) return false;
    for (const QChar c : digest) {
        const char16_t u = c.toLower().unicode();
        if (!(u >= u'0' && u <= u'9') && !(u >= u'a' && u <= u'f')) return false;
    }
    return true;
}

bool fileMatches(const QString& path, const QString& expectedHex) {
    const Result<QString> actual = ofFile(path);
    // The expected text needs no isDigest check: the computed digest has 32 digits, so an empty or
    // malformed text cannot equal it.
    return actual && *actual == expectedHex.trimmed().toLower();
}

}  // namespace md5
