#pragma once

#include <QByteArray>
#include <QString>

#include <toml++/toml.h>

namespace testing_support {

// A token as the server hands it out: the Base64 of its JSON text.
inline QString base64(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }

// The daemon configuration's map with nothing but `token` in [Basic].
inline toml::table withToken(const QString& token) {
    toml::table map;
    map.insert_or_assign("Basic", toml::table{{"Token", token.toStdString()}});
    return map;
}

}  // namespace testing_support
