/*
 * Checks how the agent's work folder is put in place at start-up and how a storage folder is
 * moved, verified and cleaned up afterwards. Each test lays out real files under temporary
 * folders, runs one coroutine to its end with runTask, then reads the returned notes, the files on
 * disk and the stored preferences. External tools such as robocopy are answered by FakeWindows,
 * whose rules let a test choose the exit code. The migration tests share state through
 * preferences: copyFileStatus tells how a move ended, and clearStorage later uses it to choose
 * which recorded path to delete.
 */
#include "services/storage_migration.h"
#include "support/fake_windows.h"
#include "support/made_storage_folder.h"
#include "support/native_path.h"
#include "support/run_task.h"
#include "support/temp_folders.h"
#include "utils/file_helper.h"
#include "utils/preferences_helper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using testing_support::native;
using testing_support::runTask;

// Google Test builds a new fixture for each test, so folders and fake start afresh. Both are
// constructed before SetUp initialises the preferences.
class FileHelperCopyTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(PreferencesHelper::init()); }

    // The parent of the install folder; the shipped agent folder and the tests' own scratch trees
    // are placed here, beside the install.
    QString root() const { return QFileInfo(folders.install()).absolutePath(); }
    QString work() const {
        return QDir(folders.appSupport()).filePath(QStringLiteral("zelto_network_agent"));
    }
    QString shipped() const { return QDir(root()).filePath(QStringLiteral("zelto_network_agent")); }
    // The record ends in CRLF, and the reader has to strip it: the valid-path test expects the
    // bare path followed by a single newline.
    void recordInstallPath(const QString& path) const {
        TempFolders::writeFile(folders.install(), QStringLiteral("last_install_path.txt"),
                               path.toUtf8() + "\r\n");
    }
    // An ASSERT macro can only return from a void function, and a failure here ends this helper,
    // not the test that called it.
    static void setPref(const TextPreference& pref, const QString& value) {
        ASSERT_TRUE(PreferencesHelper::setString(QString::fromLatin1(pref.key), value));
    }

    TempFolders folders;
    FakeWindows fake;
};

TEST_F(FileHelperCopyTest, AnInvalidRecordedPathFallsBackToTheShippedFolder) {
    TempFolders::writeFile(shipped(), QStringLiteral("agent.exe"), "agent");
    // Nothing is created at this path, so the record is invalid and the copy has to come from the
    // shipped folder.
    recordInstallPath(QDir(root()).filePath(QStringLiteral("elsewhere/zelto_network.exe")));

    const Result<QString> inPlace = runTask(FileHelper::initializeWorkDir());
    ASSERT_TRUE(inPlace);
    const QString& notes = *inPlace;
    EXPECT_TRUE(
        notes.contains(QStringLiteral("⚠️ Recorded path invalid, switching to fallback.\n")));
    EXPECT_TRUE(notes.contains(QStringLiteral("copied from fallback directory\n")));
    EXPECT_TRUE(notes.endsWith(QStringLiteral("File copy completed successfully.\n")));
    EXPECT_TRUE(QFileInfo::exists(QDir(work()).filePath(QStringLiteral("agent.exe"))));
}

TEST_F(FileHelperCopyTest, AValidRecordedPathIsTheSource) {
    const QString recordedRoot = QDir(root()).filePath(QStringLiteral("programs"));
    // Only the agent folder is written, not the recorded program beside it, and the record still
    // counts as valid. The shipped folder is absent, so pellisk.exe can reach the work folder only
    // from here.
    TempFolders::writeFile(recordedRoot, QStringLiteral("zelto_network_agent/pellisk.exe"),
                           "scanner");
    const QString recorded = QDir(recordedRoot).filePath(QStringLiteral("zelto_network.exe"));
    recordInstallPath(recorded);

    const Result<QString> inPlace = runTask(FileHelper::initializeWorkDir());
    ASSERT_TRUE(inPlace);
    const QString& notes = *inPlace;
    EXPECT_TRUE(
        notes.startsWith(QStringLiteral("✅ Using recorded installation path: ") + recorded + "\n"));
    EXPECT_TRUE(notes.contains(QStringLiteral("copied from recorded path\n")));
    EXPECT_TRUE(QFileInfo::exists(QDir(work()).filePath(QStringLiteral("pellisk.exe"))));
}

TEST_F(FileHelperCopyTest, AnExistingWorkFolderIsKept) {
    TempFolders::writeFile(shipped(), QStringLiteral("agent.exe"), "agent");
    // An empty work folder is enough to skip the copy: the notes match exactly, robocopy is not
    // called and agent.exe stays absent.
    ASSERT_TRUE(QDir().mkpath(work()));

    const Result<QString> inPlace = runTask(FileHelper::initializeWorkDir());
    ASSERT_TRUE(inPlace);
    EXPECT_EQ(*inPlace, QStringLiteral("Using fallback working directory: ") + native(shipped()) +
                            QStringLiteral("\nTarget directory already exists: ") + native(work()) +
                            "\n");
    EXPECT_TRUE(fake.callsOf(QStringLiteral("robocopy")).empty());
    EXPECT_FALSE(QFileInfo::exists(QDir(work()).filePath(QStringLiteral("agent.exe"))));
}

// The client starts programs from the work folder with administrator rights: at start-up
// a folder others could change (one made by an earlier version) is closed to them.
TEST_F(FileHelperCopyTest, AWorkFolderOthersCouldChangeIsClosedToThem) {
    ASSERT_TRUE(QDir().mkpath(work()));
    // Adds the write bits for group and others to the ones the folder has, so the check below
    // shows that both were taken away.
    ASSERT_TRUE(QFile::setPermissions(
        work(), QFile::permissions(work()) | QFile::WriteGroup | QFile::WriteOther));
    const Result<QString> inPlace = runTask(FileHelper::initializeWorkDir());
    ASSERT_TRUE(inPlace);
    EXPECT_FALSE(inPlace->contains(QStringLiteral("not secured")));
    EXPECT_FALSE(QFile::permissions(work()) & (QFile::WriteGroup | QFile::WriteOther));
}

// A work folder found in place may hold what a user's process put there: what others could
// change goes (a DLL planted beside a program among it); a link is a leaf, never walked.
TEST_F(FileHelperCopyTest, AWorkFolderFoundInPlaceLosesWhatOthersCouldChange) {
    const QString own = TempFolders::writeFile(work(), QStringLiteral("agent.exe"), "agent");
    const QString planted =
        TempFolders::writeFile(work(), QStringLiteral("PSTools/version.dll"), "dll");
    ASSERT_TRUE(QFile::setPermissions(planted, QFile::permissions(planted) | QFile::WriteOther));
    const QString outside = QDir(root()).filePath(QStringLiteral("outside"));
    const QString open = TempFolders::writeFile(outside, QStringLiteral("shared.txt"), "kept");
    // This file is as open to change as the planted one, so a walk that went through the link
    // would delete it. Its survival is what shows that the link was treated as a leaf.
    ASSERT_TRUE(QFile::setPermissions(open, QFile::permissions(open) | QFile::WriteOther));
    ASSERT_TRUE(QFile::link(outside, QDir(work()).filePath(QStringLiteral("linked"))));

    ASSERT_TRUE(runTask(FileHelper::initializeWorkDir()));
    EXPECT_TRUE(QFileInfo::exists(own));
    EXPECT_FALSE(QFileInfo::exists(planted));
    EXPECT_TRUE(QFileInfo::exists(open)) << "the link was followed";
}

// The answer means "the work folder is in place": a source is needed only to copy one.
TEST_F(FileHelperCopyTest, AWorkFolderInPlaceIsTheAnswerEvenWithoutASource) {
    // With neither a source nor a work folder the call fails and names the missing shipped folder.
    // Once the work folder exists the same call succeeds, and the missing source is not even
    // mentioned in the notes.
    const Result<QString> none = runTask(FileHelper::initializeWorkDir());
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().message.startsWith(
        QStringLiteral("Initialization work error: 目录不存在: ") + native(shipped())));

    ASSERT_TRUE(QDir().mkpath(work()));
    const Result<QString> inPlace = runTask(FileHelper::initializeWorkDir());
    ASSERT_TRUE(inPlace);
    EXPECT_EQ(*inPlace,
              QStringLiteral("Target directory already exists: ") + native(work()) + "\n");
}

TEST_F(FileHelperCopyTest, AFailedCopyIsAFailureWithItsNotes) {
    TempFolders::writeFile(shipped(), QStringLiteral("agent.exe"), "agent");
    // Robocopy reports failure with exit codes from 8 up, which forces the second way of copying;
    // the file below then blocks that one too.
    fake.addRule({{"tool", "robocopy"}, {"exitCode", 8}});
    // A file where the work folder belongs: neither copy can make the folder.
    TempFolders::writeFile(QFileInfo(work()).absolutePath(), QFileInfo(work()).fileName(),
                           "in the way");
    const Result<QString> copied = runTask(FileHelper::initializeWorkDir());
    ASSERT_FALSE(copied);
    // The outcome comes last in the error message, so the notes gathered before the failure are
    // kept in front of it.
    EXPECT_TRUE(
        copied.error().message.endsWith(QStringLiteral("File copy failed: fallback_failed\n")));
}

TEST_F(FileHelperCopyTest, MoveFolderRecordsHowTheCopyEnded) {
    const QString source = QDir(root()).filePath(QStringLiteral("storage"));
    TempFolders::writeFile(source, QStringLiteral("blob"), "data");
    const QString target = QDir(root()).filePath(QStringLiteral("disk/zeltoStorage"));
    // A commit step that succeeds at once, so the results below depend on the copy and the stored
    // status alone.
    const StorageMigration::Commit committed = []() -> QCoro::Task<Result<>> {
        co_return Result<>{};
    };

    EXPECT_EQ(runTask(StorageMigration::moveFolder(source, target, committed)),
              QStringLiteral("ok"));
    EXPECT_EQ(PreferencesHelper::value(Prefs::copyFileStatus), QStringLiteral("ok"));
    EXPECT_TRUE(QFileInfo::exists(QDir(target).filePath(QStringLiteral("blob"))));

    // From here on robocopy fails, and the same move gives "kill". The rule stays in force for the
    // cancel case that follows.
    fake.addRule({{"tool", "robocopy"}, {"exitCode", 8}});
    EXPECT_EQ(runTask(StorageMigration::moveFolder(source, target, committed)),
              QStringLiteral("kill"));
    EXPECT_EQ(PreferencesHelper::value(Prefs::copyFileStatus), QStringLiteral("kill"));

    // The copy still fails, yet the result is "cancel" and not "kill": a cancel already in the
    // status takes precedence over the failure and is not overwritten.
    setPref(Prefs::copyFileStatus, QStringLiteral("cancel"));
    EXPECT_EQ(runTask(StorageMigration::moveFolder(source, target, committed)),
              QStringLiteral("cancel"));
    EXPECT_EQ(PreferencesHelper::value(Prefs::copyFileStatus), QStringLiteral("cancel"));
}

// The source is one the user may change: it is read from its root down through handles, a
// link in it is neither counted nor followed, and a link on its path checks nothing.
TEST_F(FileHelperCopyTest, TheCopyIsCheckedAgainstItsSourceReadThroughHandles) {
    const QString source = QDir(root()).filePath(QStringLiteral("storage"));
    const QString outside = QDir(root()).filePath(QStringLiteral("outside"));
    TempFolders::writeFile(source, QStringLiteral("sub/blob"), "data");
    TempFolders::writeFile(outside, QStringLiteral("secret"), "0123456789");
    // The target has no counterpart for this link, so the first check passes only if links are
    // left out of the comparison.
    ASSERT_TRUE(QFile::link(outside, QDir(source).filePath(QStringLiteral("sub/linked"))));
    const QString target = QDir(root()).filePath(QStringLiteral("disk/zeltoStorage"));
    TempFolders::writeFile(target, QStringLiteral("sub/blob"), "data");

    EXPECT_TRUE(runTask(StorageMigration::verifyCopy(source, target)));
    // A new file behind the link changes nothing, which shows that the link is not followed. The
    // new file in the source itself, two lines on, makes the copy incomplete.
    TempFolders::writeFile(outside, QStringLiteral("more"), "x");
    EXPECT_TRUE(runTask(StorageMigration::verifyCopy(source, target)));
    TempFolders::writeFile(source, QStringLiteral("sub/new"), "x");
    const Result<> incomplete = runTask(StorageMigration::verifyCopy(source, target));
    ASSERT_FALSE(incomplete);
    EXPECT_TRUE(incomplete.error().message.contains(QStringLiteral("incomplete")));

    const QString via = QDir(root()).filePath(QStringLiteral("via"));
    ASSERT_TRUE(QFile::link(source, via));
    // The target is still incomplete at this point, but a source reached through a link gives the
    // other message: the check stops at the path before it compares anything.
    const Result<> linked = runTask(StorageMigration::verifyCopy(via, target));
    ASSERT_FALSE(linked);
    EXPECT_TRUE(linked.error().message.contains(QStringLiteral("cannot be checked")));
}

TEST_F(FileHelperCopyTest, ClearStorageDeletesTheFolderThatTheStatusNames) {
    // One row is one status with one preference holding the leftover folder. "ok" goes with
    // oldPath, "kill" with failurePath and "cancel" with cancelPath; an empty status selects none
    // of them.
    struct Case {
        const char* status;
        const TextPreference* path;
        bool deleted;
    };
    const Case cases[] = {
        {"", &Prefs::oldPath, false},        {"ok", &Prefs::oldPath, true},
        {"kill", &Prefs::failurePath, true}, {"cancel", &Prefs::cancelPath, true},
        {"ok", &Prefs::failurePath, false},  // the status names another preference
    };
    for (const Case& c : cases) {
        // A migration's target: the picked folder's "zeltoStorage".
        const QString leftover = QDir(root()).filePath(QStringLiteral("picked/zeltoStorage"));
        TempFolders::writeFile(leftover, QStringLiteral("sub/blob"), "x");
        // Recorded in each round, including those where the folder must stay, so the rows differ
        // only in status and preference.
        testing_support::recordAsMade(leftover);
        // All three paths are emptied first, otherwise a path set by the previous row could be the
        // one that gets deleted.
        for (const TextPreference* p : {&Prefs::oldPath, &Prefs::failurePath, &Prefs::cancelPath})
            setPref(*p, {});
        setPref(*c.path, leftover);
        setPref(Prefs::copyFileStatus, QString::fromLatin1(c.status));

        runTask(StorageMigration::clearStorage());
        EXPECT_EQ(!QFileInfo::exists(leftover), c.deleted) << c.status << " " << c.path->key;
        // The status is reset in each row, also when nothing was deleted, so a later call has no
        // status left to act on.
        EXPECT_EQ(PreferencesHelper::value(Prefs::copyFileStatus), QString()) << c.status;
        // Removes the folder in the rows that kept it, so the next row starts from a fresh one.
        QDir(leftover).removeRecursively();
    }
}

TEST_F(FileHelperCopyTest, ClearStorageNeverDeletesTheApplicationFolder) {
    // The pair of "ok" and oldPath deletes its folder in the table above; here the path is the
    // application's own folder, which stays, while the status is cleared all the same.
    setPref(Prefs::oldPath, folders.appSupport());
    setPref(Prefs::copyFileStatus, QStringLiteral("ok"));
    runTask(StorageMigration::clearStorage());
    EXPECT_TRUE(QFileInfo(folders.appSupport()).isDir());
    EXPECT_EQ(PreferencesHelper::value(Prefs::copyFileStatus), QString());
}

}  // namespace
