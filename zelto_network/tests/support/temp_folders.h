#pragma once

#include "platform/known_folders.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Temporary application-support, documents and install folders, installed as the
// process's known folders for the lifetime of the object, and a temporary user
// configuration folder (where the POSIX data protection keeps its key). The
// preference store is closed on entry and exit, so each test opens its own.
class TempFolders {
public:
    TempFolders();
    ~TempFolders();
    TempFolders(const TempFolders&) = delete;
    TempFolders& operator=(const TempFolders&) = delete;

    const KnownFolders& folders() const { return _folders; }
    QString appSupport() const { return _folders.appSupport; }
    QString documents() const { return _folders.documents; }
    QString install() const { return _folders.install; }
    // The user configuration folder ($XDG_CONFIG_HOME) of this object.
    QString userConfig() const;

    // Writes `bytes` to `relativePath` below `base`, creating its folders; the
    // file's path.
    static QString writeFile(const QString& base, const QString& relativePath,
                             const QByteArray& bytes);

    // Copies the asset configuration shipped beside the test program into the
    // temporary install folder.
    bool copyShippedConfig() const;

private:
    QTemporaryDir _root;
    KnownFolders _folders;
    KnownFolders _previous;
    QByteArray _previousConfigHome;
    bool _hadConfigHome = false;
};
