/*
 * Points the process's known folders and XDG_CONFIG_HOME at one temporary root and puts the
 * earlier values back on destruction. Both are process-wide state, so objects of this type must
 * end in the reverse order of their creation. The file helpers fill the folders a test then reads
 * through the client's code.
 */
#include "support/temp_folders.h"

#include "utils/preferences_helper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

TempFolders::TempFolders() : _previous(KnownFolders::current()) {
    if (!_root.isValid()) throw std::runtime_error("cannot create a temporary folder");
    const QDir root(_root.path());
    _folders.appSupport = root.filePath(QStringLiteral("app-support"));
    _folders.documents = root.filePath(QStringLiteral("documents"));
    _folders.install = root.filePath(QStringLiteral("install"));
    for (const QString& folder :
         {_folders.appSupport, _folders.documents, _folders.install, userConfig()}) {
        if (!QDir().mkpath(folder)) throw std::runtime_error("cannot create a temporary folder");
    }
    // Whatever can throw comes before this point, because a constructor that throws gets no
    // destructor call to restore the environment. The flag is kept apart from the value since
    // qgetenv gives an empty array both for an unset variable and for an empty one.
    _hadConfigHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    _previousConfigHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(userConfig()));
    PreferencesHelper::close();
    KnownFolders::setCurrent(_folders);
}

TempFolders::~TempFolders() {
    // The store is closed while its folder still exists; _root deletes the tree only after this
    // body has run.
    PreferencesHelper::close();
    KnownFolders::setCurrent(_previous);
    if (_hadConfigHome) {
        qputenv("XDG_CONFIG_HOME", _previousConfigHome);
    } else {
        qunsetenv("XDG_CONFIG_HOME");
    }
}

QString TempFolders::userConfig() const {
    return QDir(_root.path()).filePath(QStringLiteral("config"));
}

QString TempFolders::writeFile(const QString& base, const QString& relativePath,
                               const QByteArray& bytes) {
    const QString path = QDir(base).filePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as a failure too, so a test does not go on with a truncated file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
    return path;
}

bool TempFolders::copyShippedConfig() const {
    const QString relative = QStringLiteral("assets/configs/config.toml");
    const QString target = QDir(_folders.install).filePath(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    // QFile::copy refuses to overwrite, so an earlier copy has to go first.
    QFile::remove(target);
    return QFile::copy(QDir(QCoreApplication::applicationDirPath()).filePath(relative), target);
}
