/*
 * Checks which day files the log cleanup deletes and when it records that it ran. The tests fill a
 * temporary logs folder with files whose names carry a kind and a date, run
 * LogService::cleanupOldLogs() under a fixed clock and look at what is left. A file goes when it
 * is at least seven days old and not among the seven newest of its kind. The recorded date then
 * keeps the cleanup from running again on the same day.
 */
#include "common/test_clock.h"
#include "support/run_task.h"
#include "support/temp_folders.h"
#include "utils/log_service.h"
#include "utils/preferences_helper.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using testing_support::runTask;

class LogCleanupTest : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so no test goes on without
    // preferences.
    void SetUp() override { ASSERT_TRUE(PreferencesHelper::init()); }

    QString logs() const { return QDir(folders.appSupport()).filePath(QStringLiteral("logs")); }
    // A file of `kind` dated `daysAgo` before today, with an optional suffix before ".log".
    QString dated(const QString& kind, int daysAgo, const QString& suffix = {}) const {
        // With today at 2025-03-20, dated("server", 10) gives "server-2025-03-10.log".
        return kind + QLatin1Char('-') +
               today.addDays(-daysAgo).toString(QStringLiteral("yyyy-MM-dd")) + suffix +
               QStringLiteral(".log");
    }
    // The files are all written now, so their age can come from the name alone and not from the
    // time of writing.
    void make(const QString& name) const { TempFolders::writeFile(logs(), name, "x"); }
    bool exists(const QString& name) const {
        return QFileInfo::exists(QDir(logs()).filePath(name));
    }
    QString lastCleanDate() const { return PreferencesHelper::value(Prefs::lastCleanDate); }

    TempFolders folders;
    TestClock clock{QDateTime(QDate(2025, 3, 20), QTime(9, 0))};
    // Must stay the same day as the clock above, since the file names are counted back from it.
    const QDate today{2025, 3, 20};
};

TEST_F(LogCleanupTest, KeepsTheSevenNewestOfAKindWhenAllAreOld) {
    // Ages 10 to 19 are all past the limit, so the count decides: 10 to 16 are the seven newest
    // and stay, 17 to 19 go.
    for (int age = 10; age < 20; ++age) make(dated(QStringLiteral("server"), age));
    runTask(LogService::cleanupOldLogs());
    for (int age = 10; age < 17; ++age)
        EXPECT_TRUE(exists(dated(QStringLiteral("server"), age))) << age;
    for (int age = 17; age < 20; ++age)
        EXPECT_FALSE(exists(dated(QStringLiteral("server"), age))) << age;
    EXPECT_EQ(lastCleanDate(), QStringLiteral("2025-03-20"));
}

TEST_F(LogCleanupTest, KeepsEveryRecentFile) {
    // Twelve files with ages from 0 to 4, more than seven of one kind. The suffix keeps the names
    // apart: i = 7 gives "agent-2025-03-18T07-00.log".
    for (int i = 0; i < 12; ++i)
        make(dated(QStringLiteral("agent"), i % 5,
                   QStringLiteral("T%1-00").arg(i, 2, 10, QLatin1Char('0'))));
    runTask(LogService::cleanupOldLogs());
    EXPECT_EQ(QDir(logs()).entryList(QDir::Files).size(), 12);
}

TEST_F(LogCleanupTest, AFileOfExactlySevenDaysAgoIsOldUnlessAmongTheSevenNewest) {
    // These seven fill the quota for "storage", so its file of age 7 is the eighth and goes. The
    // file of the same age for "edge" is alone in its kind and stays, as kinds are counted apart.
    for (int age = 0; age < 7; ++age) make(dated(QStringLiteral("storage"), age));
    make(dated(QStringLiteral("storage"), 7));
    make(dated(QStringLiteral("edge"), 7));
    runTask(LogService::cleanupOldLogs());
    EXPECT_FALSE(exists(dated(QStringLiteral("storage"), 7)));
    EXPECT_TRUE(exists(dated(QStringLiteral("edge"), 7)));
}

TEST_F(LogCleanupTest, FilesOfNoKindAndUndatedFilesAreLeftAndTheDayIsRecorded) {
    for (int age = 10; age < 20; ++age) make(dated(QStringLiteral("edge"), age));
    const QStringList others{QStringLiteral("app_logs.log"), QStringLiteral("logs-2025-02-01.zip"),
                             QStringLiteral("edge.log")};
    for (const QString& name : others) make(name);
    runTask(LogService::cleanupOldLogs());
    for (const QString& name : others) EXPECT_TRUE(exists(name)) << name.toStdString();
    // Shows that the cleanup did run, so the other files were passed over and not just left by a
    // run that did nothing.
    EXPECT_FALSE(exists(dated(QStringLiteral("edge"), 19)));
    EXPECT_EQ(lastCleanDate(), QStringLiteral("2025-03-20"));
}

TEST_F(LogCleanupTest, SubFoldersAreNotSearched) {
    // In the logs folder itself three of these ten would be deleted.
    for (int age = 10; age < 20; ++age)
        make(QStringLiteral("t4/") + dated(QStringLiteral("agent"), age));
    runTask(LogService::cleanupOldLogs());
    EXPECT_EQ(QDir(QDir(logs()).filePath(QStringLiteral("t4"))).entryList(QDir::Files).size(), 10);
}

TEST_F(LogCleanupTest, RunsOncePerCalendarDay) {
    // Stands in for an earlier run today. The ten files below would lose three if the cleanup went
    // ahead.
    ASSERT_TRUE(PreferencesHelper::setString(QString::fromLatin1(Prefs::lastCleanDate.key),
                                             QStringLiteral("2025-03-20")));
    EXPECT_TRUE(LogService::hasCleanedToday());
    for (int age = 10; age < 20; ++age) make(dated(QStringLiteral("server"), age));
    runTask(LogService::cleanupOldLogs());
    EXPECT_EQ(QDir(logs()).entryList(QDir::Files).size(), 10);

    clock.setNow(clock.now().addDays(1));
    EXPECT_FALSE(LogService::hasCleanedToday());
}

// Sets or clears the file's immutable flag, which keeps even the superuser (as the tests
// run) from deleting it; false where the file system has no such flag.
bool setImmutable(const QString& path, bool on) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // Changes just the one bit in the flags read before, so other flags of the file are kept.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// A day file that cannot be deleted is reported and kept; the walk goes on with the
// older files and the day is recorded.
TEST_F(LogCleanupTest, ADayFileThatCannotBeDeletedIsReportedAndKept) {
    for (int age = 10; age < 20; ++age) make(dated(QStringLiteral("server"), age));
    // Of the three files due to go, 17 to 19, this is the middle one, so the walk has a file to
    // delete on both sides of the failure.
    const QString held = QDir(logs()).filePath(dated(QStringLiteral("server"), 18));
    if (!setImmutable(held, true))
        GTEST_SKIP() << "the file system of " << held.toStdString()
                     << " has no immutable flag (or it may not be set here)";
    // Clears the flag when the test body is left, before the fixture's folder is cleaned up; an
    // immutable file could not be removed with it.
    struct Release {
        QString path;
        ~Release() { setImmutable(path, false); }
    } release{held};
    ::testing::internal::CaptureStdout();
    runTask(LogService::cleanupOldLogs());
    // This also ends the capture, so messages from the checks below reach the real output.
    const QString printed = QString::fromStdString(::testing::internal::GetCapturedStdout());
    EXPECT_TRUE(exists(dated(QStringLiteral("server"), 18)));
    EXPECT_TRUE(printed.contains(QStringLiteral("删除失败 (") + held + QStringLiteral("): ")))
        << printed.toStdString();
    for (const int age : {17, 19}) {
        EXPECT_FALSE(exists(dated(QStringLiteral("server"), age))) << age;
        EXPECT_TRUE(printed.contains(QStringLiteral("删除旧 [server] 日志: ") +
                                     dated(QStringLiteral("server"), age)))
            << age;
    }
    EXPECT_EQ(lastCleanDate(), QStringLiteral("2025-03-20"));
}

TEST_F(LogCleanupTest, WithoutALogsFolderTheDayStaysUnrecorded) {
    // A plain file takes the name of the folder, so there is no folder to walk.
    TempFolders::writeFile(folders.appSupport(), QStringLiteral("logs"), "not a folder");
    runTask(LogService::cleanupOldLogs());
    EXPECT_EQ(lastCleanDate(), QString());
}

}  // namespace
