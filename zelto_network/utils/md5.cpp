#include "utils/md5.h"

#include <QCryptographicHash>
#include <QFile>

namespace md5 {

QString ofBytes(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

std::optional<QString> ofFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file)) return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

bool fileMatches(const QString& path, const QString& expectedHex) {
    const std::optional<QString> actual = ofFile(path);
    return actual && *actual == expectedHex.trimmed().toLower();
}

}  // namespace md5
