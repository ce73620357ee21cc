/*
 * Covers the file helper's path getters, folder creation, log bundling and guarded recursive
 * delete, and the folder picker dialog. The tests work on real temporary folders, mostly checking
 * a call first with something missing or in the way and then with it in place. Expected paths pass
 * through native() because the helper answers with the platform's separators. Calls that return a
 * task are run to their end with runTask, except that a picker is started first, driven through
 * its dialog and awaited last.
 */
#include "utils/file_helper.h"
#include "config/daemon_config.h"
#include "support/native_path.h"
#include "support/run_task.h"
#include "support/temp_folders.h"
#include "utils/async.h"
#include "utils/zip_archive.h"
#include "widgets/folder_picker.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace {

using testing_support::native;
using testing_support::runTask;

class FileHelperTest : public ::testing::Test {
protected:
    // The parent of the install folder. Trees made here lie outside the install folder itself.
    QString root() const { return QFileInfo(folders.install()).absolutePath(); }
    QString work() const {
        return QDir(folders.appSupport()).filePath(QStringLiteral("zelto_network_agent"));
    }
    QString logs() const { return QDir(folders.appSupport()).filePath(QStringLiteral("logs")); }
    // Static and void because ASSERT_TRUE returns from the function it stands in; a failure is
    // recorded but does not stop the calling test.
    static void makeFolder(const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); }
    // Sets a folder's time explicitly so that tests need not wait between two creations. The value
    // counts from the Unix epoch and is converted, since the file clock may have another epoch.
    static void setModified(const QString& path, std::chrono::seconds sinceEpoch) {
        std::filesystem::last_write_time(
            path.toStdString(),
            std::filesystem::file_time_type::clock::from_sys(std::chrono::sys_seconds(sinceEpoch)));
    }

    TempFolders folders;
};

TEST_F(FileHelperTest, GettersOfTheWorkFolderFailWhileItIsMissing) {
    const QString missing = QStringLiteral("目录不存在: ") + native(work());
    EXPECT_EQ(FileHelper::getWorkAgentPath().error().message, missing);
    EXPECT_EQ(FileHelper::getAgentProcessPath().error().message, missing);
    EXPECT_EQ(FileHelper::getVmNamesProcessPath().error().message, missing);
    EXPECT_EQ(FileHelper::getControllerProcessPath().error().message, missing);

    // Only the folder is made, no programs: the getters check that the work folder exists and then
    // build the path without looking for the file. The controller is left out because it also
    // needs an A or B folder.
    makeFolder(work());
    EXPECT_EQ(FileHelper::getWorkAgentPath().value(), native(work()));
    EXPECT_EQ(FileHelper::getAgentProcessPath().value(),
              native(work() + QStringLiteral("/agent.exe")));
    EXPECT_EQ(FileHelper::getVmNamesProcessPath().value(),
              native(work() + QStringLiteral("/pellisk.exe")));
}

TEST_F(FileHelperTest, ShippedWorkFolderLiesBesideTheInstallFolder) {
    const QString shipped = QDir(root()).filePath(QStringLiteral("zelto_network_agent"));
    EXPECT_EQ(FileHelper::getOldWorkAgentPath().error().message,
              QStringLiteral("目录不存在: ") + native(shipped));
    // The getter reports the folder but does not create it, so the same call goes from failure to
    // success only through this step.
    makeFolder(shipped);
    EXPECT_EQ(FileHelper::getOldWorkAgentPath().value(), native(shipped));
    EXPECT_EQ(FileHelper::getParentPath(), native(root()));
    EXPECT_EQ(FileHelper::getCurrentPath(), native(folders.install()));
}

TEST_F(FileHelperTest, TheNewerControllerFolderWinsAndEqualTimesPickB) {
    // The times are offsets in seconds, and only their order matters: 200 against 100 picks A, 100
    // against 100 picks B. A time of 0 belongs to a folder that is not made and is not used.
    struct Case {
        const char* what;
        bool a, b;
        int aTime, bTime;
        const char* expected;  // folder, or null for the failure
    };
    const Case cases[] = {
        {"neither", false, false, 0, 0, nullptr}, {"only B", false, true, 0, 100, "B"},
        {"only A", true, false, 100, 0, "A"},     {"same time", true, true, 100, 100, "B"},
        {"A newer", true, true, 200, 100, "A"},   {"B newer", true, true, 100, 200, "B"},
    };
    for (const Case& c : cases) {
        // Starts each row with an empty work folder, otherwise an A or B left by the row before
        // would take part in the choice.
        QDir(work()).removeRecursively();
        makeFolder(work());
        for (const auto& [present, name, time] :
             {std::tuple{c.a, "A", c.aTime}, std::tuple{c.b, "B", c.bTime}}) {
            if (!present) continue;
            const QString folder = QDir(work()).filePath(QString::fromLatin1(name));
            makeFolder(folder);
            // Set after the folder is made, because creating it stamps it with the current time.
            setModified(folder, std::chrono::seconds(1700000000 + time));
        }
        const Result<QString> controller = FileHelper::getControllerProcessPath();
        if (!c.expected) {
            EXPECT_EQ(controller.error().message, QStringLiteral("A 和 B 文件夹均不存在"))
                << c.what;
            continue;
        }
        // The chosen folder is empty, so the answer is a path built from the folder's name and not
        // the result of a search for controller.exe.
        EXPECT_EQ(controller.value(),
                  native(QDir(work()).filePath(QString::fromLatin1(c.expected) +
                                               QStringLiteral("/controller.exe"))))
            << c.what;
    }
}

TEST_F(FileHelperTest, InitAllZeltoDirsMakesTheFoldersAndListsThem) {
    const Result<QString> listed = FileHelper::initAllZeltoDirs();
    ASSERT_TRUE(listed.has_value()) << listed.error().message.toStdString();
    const QString support = native(folders.appSupport());
    const QString install = native(folders.install());
    const QString sep = QDir::separator();
    // The whole text is compared, so the order of the entries, their labels and the separators are
    // all part of what callers get.
    EXPECT_EQ(listed.value(),
              QStringLiteral("{AppSupport_ZeltoL2: ") + support + sep + "zeltoL2" +
                  ", AppSupport_ZeltoL4: " + support + sep + "zeltoL4" +
                  ", Install_ZeltoL2: " + install + sep + "zeltoL2" +
                  ", Install_ZeltoL4: " + install + sep + "zeltoL4" + ", logs: " + support + sep +
                  "logs" + ", parentPath: " + native(root()) + ", currentPath: " + install + "}");
    for (const QString& folder : {QStringLiteral("zeltoL2"), QStringLiteral("zeltoL4")}) {
        EXPECT_TRUE(QFileInfo(QDir(folders.appSupport()).filePath(folder)).isDir());
        EXPECT_TRUE(QFileInfo(QDir(folders.install()).filePath(folder)).isDir());
    }
    EXPECT_TRUE(QFileInfo(logs()).isDir());
}

TEST_F(FileHelperTest, AFolderThatCannotBeMadeNamesItself) {
    // A plain file holding the name "logs" keeps the folder from being made. The single getter
    // names the folder in its error, and the call that makes all the folders fails as a whole.
    TempFolders::writeFile(folders.appSupport(), QStringLiteral("logs"), "a file in the way");
    const Result<QString> made = FileHelper::getLogsPath();
    EXPECT_TRUE(made.error().message.startsWith(QStringLiteral("创建目录 logs 失败: ")))
        << made.error().message.toStdString();
    EXPECT_FALSE(FileHelper::initAllZeltoDirs().has_value());
}

TEST_F(FileHelperTest, DeletesThePreferenceFile) {
    // The content is not valid JSON, so the deletion cannot depend on the file being readable as
    // preferences.
    const QString prefs = TempFolders::writeFile(folders.appSupport(),
                                                 QStringLiteral("shared_preferences.json"), "{");
    FileHelper::deletePrefsFileIfExists();
    EXPECT_FALSE(QFileInfo::exists(prefs));
    FileHelper::deletePrefsFileIfExists();  // nothing there: nothing happens
}

TEST_F(FileHelperTest, FindFileCountsFilesAndFoldersButNotLinks) {
    const QString tree = QDir(root()).filePath(QStringLiteral("tree"));
    TempFolders::writeFile(tree, QStringLiteral("one.txt"), "1");
    TempFolders::writeFile(tree, QStringLiteral(".hidden"), "2");
    TempFolders::writeFile(tree, QStringLiteral("sub/three.txt"), "3");
    // Three files, the hidden one included, plus the folder "sub" make 4; the starting folder is
    // not counted.
    EXPECT_EQ(runTask(FileHelper::findFile(tree)), 4);

    ASSERT_TRUE(QFile::link(QDir(tree).filePath(QStringLiteral("sub")),
                            QDir(tree).filePath(QStringLiteral("loop"))));
    // The count stays at 4: the link is not an entry of its own, and following it would have
    // counted three.txt a second time.
    EXPECT_EQ(runTask(FileHelper::findFile(tree)), 4);
    EXPECT_EQ(runTask(FileHelper::findFile(tree + QStringLiteral("/gone"))), 0);
}

TEST_F(FileHelperTest, CompressLogsPacksFilesUnderTheirBaseNamesInOrder) {
    const QString b = TempFolders::writeFile(logs(), QStringLiteral("storage-2025-03-07.log"), "b");
    const QString a =
        TempFolders::writeFile(root(), QStringLiteral("elsewhere/agent-2025-03-07.log"), "a");
    // A file that already has the bundle's name, and is no zip archive, must be replaced: reading
    // the entries below works only on a newly written one.
    TempFolders::writeFile(logs(), QStringLiteral("logs-2025-03-07.zip"), "an older bundle");

    const Result<QString> zip =
        runTask(FileHelper::compressLogs({b, a}, QStringLiteral("logs-2025-03-07")));
    ASSERT_TRUE(zip.has_value()) << zip.error().message.toStdString();
    EXPECT_EQ(zip.value(), native(QDir(logs()).filePath(QStringLiteral("logs-2025-03-07.zip"))));
    const Result<QStringList> names = zip_archive::entryNames(zip.value());
    ASSERT_TRUE(names.has_value());
    // The entries keep the order of the argument, storage before agent, and the file from
    // "elsewhere" loses its folder, so only base names appear.
    EXPECT_EQ(*names, (QStringList{QStringLiteral("storage-2025-03-07.log"),
                                   QStringLiteral("agent-2025-03-07.log")}));
}

TEST_F(FileHelperTest, CompressLogsFailsOnAFileItCannotRead) {
    // One unreadable file in the list fails the whole bundle instead of being skipped.
    const Result<QString> zip = runTask(FileHelper::compressLogs(
        {QDir(logs()).filePath(QStringLiteral("missing.log"))}, QStringLiteral("x")));
    EXPECT_FALSE(zip.has_value());
}

TEST_F(FileHelperTest, RecursiveDeleteRefusesWhatMustStay) {
    const QString victim = QDir(root()).filePath(QStringLiteral("old-storage"));
    TempFolders::writeFile(victim, QStringLiteral("data.bin"), "x");
    // Besides empty, blank and relative paths, the list has the file system root, the application
    // folder, and the folder that holds the install. The last entry leaves the application folder
    // and comes back through "..", so comparing the text as given would not catch it.
    const QString refused[] = {QString(),
                               QStringLiteral("   "),
                               QStringLiteral("relative/folder"),
                               QDir::rootPath(),
                               folders.appSupport(),
                               root(),
                               folders.appSupport() + QStringLiteral("/../app-support")};
    for (const QString& path : refused) {
        // Asked both ways: the check returns a reason, and the delete refuses on its own, so a
        // caller that skips the check is still stopped.
        EXPECT_FALSE(FileHelper::refusalToRemove(path).isEmpty()) << path.toStdString();
        EXPECT_FALSE(FileHelper::safeRemoveRecursively(path).has_value()) << path.toStdString();
    }
    EXPECT_TRUE(QFileInfo(folders.appSupport()).isDir());

    // An empty reason means the path may be removed, and the delete then takes the folder with its
    // content.
    EXPECT_TRUE(FileHelper::refusalToRemove(victim).isEmpty());
    EXPECT_TRUE(FileHelper::safeRemoveRecursively(victim).has_value());
    EXPECT_FALSE(QFileInfo::exists(victim));
}

TEST_F(FileHelperTest, RecursiveDeleteRefusesALinkToTheApplicationFolder) {
    // The link's own path looks like any other folder beside the install; only its target gives a
    // reason to refuse.
    const QString link = QDir(root()).filePath(QStringLiteral("alias"));
    ASSERT_TRUE(QFile::link(folders.appSupport(), link));
    EXPECT_FALSE(FileHelper::safeRemoveRecursively(link).has_value());
    EXPECT_TRUE(QFileInfo(folders.appSupport()).isDir());
}

TEST_F(FileHelperTest, RecursiveDeleteRefusesTheLiveStorageFolderFromAnyThread) {
    const QString storage = QDir(root()).filePath(QStringLiteral("disk/zeltoStorage"));
    TempFolders::writeFile(storage, QStringLiteral("piece"), "x");
    // Makes this folder the configured storage path, which is what turns an otherwise removable
    // folder into one that must stay.
    DaemonConfig::getInstance(
        toml::table{{"Storage", toml::table{{"Path", storage.toStdString()}}}});

    EXPECT_FALSE(FileHelper::safeRemoveRecursively(storage).has_value());
    // The worker asks for the parent of the storage folder, so containing the live storage is
    // enough to be refused. The path is captured by value because the callable is moved to another
    // thread.
    auto fromWorker = [disk = QFileInfo(storage).absolutePath()] {
        return FileHelper::safeRemoveRecursively(disk);
    };
    EXPECT_FALSE(runTask(async::runInWorker(std::move(fromWorker))).has_value());
    EXPECT_TRUE(QFileInfo::exists(QDir(storage).filePath(QStringLiteral("piece"))));
}

// Finds the picker's dialog among the application's top-level windows, since the task does not
// hand it out. Hidden dialogs are skipped, and null means that none is open.
QFileDialog* openPicker() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

TEST_F(FileHelperTest, FolderPickerCancelledOrAlreadyOpenGivesNothing) {
    // The dialog is up as soon as the call returns, before the task is awaited, which lets the
    // test reach it and act as the user.
    auto first = FolderPicker::selectFolder(nullptr);
    QFileDialog* dialog = openPicker();
    ASSERT_NE(dialog, nullptr);
    // A second request while the first dialog is open ends at once with an empty path. The first
    // task is still pending and gets its own empty result after the reject.
    EXPECT_EQ(runTask(FolderPicker::selectFolder(nullptr)), QString());
    dialog->reject();
    EXPECT_EQ(runTask(std::move(first)), QString());
}

TEST_F(FileHelperTest, FolderPickerResolvesLinksAndAddsTheStorageFolder) {
    const QString real = QDir(root()).filePath(QStringLiteral("disk"));
    makeFolder(real);
    const QString link = QDir(root()).filePath(QStringLiteral("disk-link"));
    ASSERT_TRUE(QFile::link(real, link));

    auto picking = FolderPicker::selectFolder(nullptr);
    QFileDialog* dialog = openPicker();
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(link);
    // Called by name because accept is protected in QFileDialog and cannot be called from here.
    QMetaObject::invokeMethod(dialog, "accept");
    // The link is resolved to the real folder before "zeltoStorage" is added. The expected side is
    // canonical too, since the temporary folder's own path may contain links.
    EXPECT_EQ(runTask(std::move(picking)),
              native(QFileInfo(real).canonicalFilePath() + QStringLiteral("/zeltoStorage")));
}

}  // namespace
