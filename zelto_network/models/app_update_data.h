#pragma once

#include "models/json_reader.h"

#include <QString>
#include <QStringList>

// The version reply of the app-update check.
struct AppUpdateData {
    QString cid;
    QString description;
    QString minVersion;
    qint64 size = 0;
    QString url;
    QString version;
    QString downloadUrl;
    QString fileName;
    QString filePath;
    bool isForceUpdate = false;
    QStringList devices;  // each element of the reply's list as its text
    // The hot-update package's MD5 as the server states it ("md5Hash", hexadecimal);
    // empty when the reply states none. Written to the JSON form only when stated.
    QString md5Hash;

    static Result<AppUpdateData> fromJson(const json_reader::Json& value);
    json_reader::Json toJson() const;
};
