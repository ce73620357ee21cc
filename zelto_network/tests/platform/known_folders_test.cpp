/*
 * Checks how the folder set is derived from the environment, and that a set installed by
 * TempFolders is what KnownFolders::current returns until that object goes out of scope.
 */
#include "platform/known_folders.h"
#include "support/temp_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Points an environment variable elsewhere for one scope.
class ScopedEnv {
public:
    // The old value is read in the initialiser list, before the body overwrites it. `_had` tells
    // an unset variable from an empty one, so the destructor knows whether to restore or unset.
    // The name is kept as a pointer and must outlive the object, as a literal does.
    ScopedEnv(const char* name, const QByteArray& value)
        : _name(name), _had(qEnvironmentVariableIsSet(name)), _old(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (_had) {
            qputenv(_name, _old);
        } else {
            qunsetenv(_name);
        }
    }

private:
    const char* _name;
    bool _had;
    QByteArray _old;
};

TEST(KnownFolders, PlatformFoldersFollowTheUsersEnvironment) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray root = QFile::encodeName(home.path());
    // Documents is expected below HOME and the application data below XDG_DATA_HOME, so both are
    // redirected.
    ScopedEnv homeEnv("HOME", root);
    ScopedEnv data("XDG_DATA_HOME", root + "/data");
    ScopedEnv config("XDG_CONFIG_HOME", root + "/config");

    const KnownFolders folders = KnownFolders::fromPlatform();

    EXPECT_EQ(folders.appSupport, home.path() + "/data/com.example/zelto_network");
    EXPECT_TRUE(QFileInfo(folders.appSupport).isDir())
        << "the application-support folder is created";
    EXPECT_EQ(folders.documents, home.path() + "/Documents");
    EXPECT_EQ(folders.install, QDir::cleanPath(QCoreApplication::applicationDirPath()));
}

TEST(KnownFolders, InstalledFoldersAreWhatEveryoneReadsUntilReplaced) {
    const KnownFolders before = KnownFolders::current();
    {
        TempFolders temp;
        EXPECT_EQ(KnownFolders::current(), temp.folders());
        EXPECT_NE(KnownFolders::current(), before);
    }
    EXPECT_EQ(KnownFolders::current(), before);
}

}  // namespace
