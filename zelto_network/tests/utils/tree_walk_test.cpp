// Symbolic links stand here for what Windows adds (junctions, mount points): every walk of
// the client treats them as leaves, so nothing outside the walked folder is deleted,
// copied, measured or counted.
#include "utils/tree_walk.h"
#include "command/folder_copy.h"
#include "services/downloads.h"
#include "services/storage_migration.h"
#include "support/fake_windows.h"
#include "support/made_storage_folder.h"
#include "support/run_task.h"
#include "support/temp_folders.h"
#include "utils/file_helper.h"
#include "utils/preference_keys.h"
#include "utils/preferences_helper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

namespace {

using testing_support::runTask;

// A folder "tree" holding two files, a sub-folder, a link to the folder "outside" and a
// link to a file of it.
class TreeWalkTest : public ::testing::Test {
protected:
    // Kept apart from makeTree so that a test which deletes the tree can build it again.
    void SetUp() override { makeTree(); }
    void makeTree() {
        // The files come first because QFile::link creates no missing folder, and sub must exist
        // before a link is put into it.
        TempFolders::writeFile(tree(), QStringLiteral("a.bin"), "aaaa");
        TempFolders::writeFile(tree(), QStringLiteral("sub/b.bin"), "bb");
        TempFolders::writeFile(outside(), QStringLiteral("precious.bin"), "0123456789");
        // QFile::link fails when the name is taken, so makeTree needs a tree without these links.
        // A failure here during SetUp keeps the test body from running.
        ASSERT_TRUE(QFile::link(outside(), QDir(tree()).filePath(QStringLiteral("sub/linked"))));
        ASSERT_TRUE(QFile::link(QDir(outside()).filePath(QStringLiteral("precious.bin")),
                                QDir(tree()).filePath(QStringLiteral("file-link"))));
    }

    // The tree, the outside folder and the copy targets are siblings under this folder, so the
    // links lead out of the tree but not out of this root.
    QString root() const { return QFileInfo(folders.install()).absolutePath(); }
    QString tree() const { return QDir(root()).filePath(QStringLiteral("tree")); }
    QString outside() const { return QDir(root()).filePath(QStringLiteral("outside")); }
    // Compares the content and not just the presence, so a file emptied or overwritten through a
    // link fails too. A failed open leaves only this helper; the calling test goes on.
    void expectOutsideIntact() const {
        QFile file(QDir(outside()).filePath(QStringLiteral("precious.bin")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "0123456789");
    }

    TempFolders folders;
};

TEST_F(TreeWalkTest, SizesAndSearchesDoNotEnterLinks) {
    const tree_walk::Totals totals = tree_walk::totalsOf(tree());
    EXPECT_EQ(totals.entries, 3);  // a.bin, sub, sub/b.bin
    // 4 + 2 bytes. Entering the linked folder would add the ten bytes of precious.bin, and
    // following the file link ten more.
    EXPECT_EQ(totals.bytes, 6);
    EXPECT_EQ(runTask(FileHelper::findFile(tree())), 3);

    QStringList links;
    // The second callback receives the links, which the walk reports by path although it neither
    // enters nor counts them.
    tree_walk::visit(
        tree(), [](const tree_walk::Entry&) {},
        [&links](const QString& path) { links << QFileInfo(path).fileName(); });
    // The order in which a folder lists its entries is not fixed, so the names are sorted before
    // the comparison.
    links.sort();
    EXPECT_EQ(links, (QStringList{QStringLiteral("file-link"), QStringLiteral("linked")}));

    // A link at the top is not walked either.
    const QString top = QDir(root()).filePath(QStringLiteral("top-link"));
    ASSERT_TRUE(QFile::link(outside(), top));
    EXPECT_EQ(tree_walk::totalsOf(top).entries, 0);
    EXPECT_EQ(runTask(FileHelper::findFile(top)), 0);
}

TEST_F(TreeWalkTest, DeletesRemoveLinksNotWhatTheyPointTo) {
    // The two deletes report success differently, one by a result holding a value and one by a
    // zero code; wrapping both as bool lets one loop check them.
    const std::pair<const char*, std::function<bool(const QString&)>> deletes[] = {
        {"the guarded delete",
         [](const QString& path) { return FileHelper::safeRemoveRecursively(path).has_value(); }},
        {"the folder delete",
         [](const QString& path) { return runTask(folder_copy::removeTree(path)) == 0; }},
    };
    for (const auto& [name, remove] : deletes) {
        // The first round has deleted the tree, so the second has to build its own.
        if (!QFileInfo::exists(tree())) makeTree();
        EXPECT_TRUE(remove(tree())) << name;
        EXPECT_FALSE(QFileInfo::exists(tree())) << name;
        expectOutsideIntact();
    }
    // A link given as the folder itself goes alone.
    const QString top = QDir(root()).filePath(QStringLiteral("top-link"));
    ASSERT_TRUE(QFile::link(outside(), top));
    EXPECT_TRUE(tree_walk::removeTree(top));
    // Asks about the link itself. QFileInfo::exists would follow it and answer for the target.
    EXPECT_FALSE(QFileInfo(top).isSymLink());
    expectOutsideIntact();
}

TEST_F(TreeWalkTest, EmptyingAFolderKeepsItAndWhatItsLinksPointTo) {
    EXPECT_TRUE(tree_walk::removeContents(tree()));
    EXPECT_TRUE(QFileInfo(tree()).isDir());
    // Hidden and System entries are included so that a hidden file or a dangling link left behind
    // would still be found.
    EXPECT_TRUE(QDir(tree()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                     QDir::System));
    expectOutsideIntact();
    // A link given as the folder is no folder to empty.
    const QString top = QDir(root()).filePath(QStringLiteral("top-link"));
    ASSERT_TRUE(QFile::link(outside(), top));
    // Unlike removeTree, which takes such a link away and reports success, this refuses and leaves
    // the link in place.
    EXPECT_FALSE(tree_walk::removeContents(top));
    EXPECT_TRUE(QFileInfo(top).isSymLink());
    expectOutsideIntact();
}

TEST_F(TreeWalkTest, TheFileByFileCopyCopiesNoLinkAndSaysSo) {
    const QString target = QDir(root()).filePath(QStringLiteral("copy"));
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(runTask(folder_copy::copyByHand(tree(), target)));
    // Ends the capture as well as reading it, so failures reported by the checks below reach the
    // console.
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(QFileInfo(QDir(target).filePath(QStringLiteral("sub/b.bin"))).isFile());
    // exists follows links, and the outside folder is still there, so this fails for a copied link
    // as well as for a real folder made in its place.
    EXPECT_FALSE(QFileInfo::exists(QDir(target).filePath(QStringLiteral("sub/linked"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(target).filePath(QStringLiteral("file-link"))));
    EXPECT_FALSE(
        QFileInfo::exists(QDir(target).filePath(QStringLiteral("sub/linked/precious.bin"))));
    // The count shows that a.bin, sub and sub/b.bin arrived and no more. Links are not counted, so
    // a copied link would slip past this line; the exists checks above are what catch it.
    EXPECT_EQ(tree_walk::totalsOf(target).entries, 3);
    // A skipped link does not make the copy fail, so the printed line is the trace it leaves. It
    // names the path in the source, not in the target.
    EXPECT_NE(printed.find("copy: a link is not copied: " +
                           QDir(tree()).filePath(QStringLiteral("sub/linked")).toStdString()),
              std::string::npos);
}

TEST_F(TreeWalkTest, TheCopyToolLeavesLinksOut) {
    // Not used by name below: it acts by being alive, so it has to be created before the copy
    // starts and last until it ends.
    FakeWindows fake;
    const QString target = QDir(root()).filePath(QStringLiteral("copy"));
    EXPECT_EQ(runTask(folder_copy::copyStoppable(tree(), target)), QStringLiteral("ok"));
    // Same three entries as the copy by hand, so both ways of copying agree on what belongs to the
    // tree.
    EXPECT_EQ(tree_walk::totalsOf(target).entries, 3);
    EXPECT_FALSE(QFileInfo::exists(QDir(target).filePath(QStringLiteral("sub/linked"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(target).filePath(QStringLiteral("file-link"))));
}

// The migration's leftovers named by the preferences: a folder of the migration holding a
// link loses the link only; a link in the folder's place is refused.
TEST_F(TreeWalkTest, AStorageLeftoverIsRemovedWithoutWhatItsLinksPointTo) {
    ASSERT_TRUE(PreferencesHelper::init());
    FakeWindows fake;
    const QString leftover = QDir(root()).filePath(QStringLiteral("disk/zeltoStorage"));
    TempFolders::writeFile(leftover, QStringLiteral("piece"), "x");
    // Only this folder is recorded as made; the link below is not, though both paths end in the
    // same folder name.
    testing_support::recordAsMade(leftover);
    ASSERT_TRUE(QFile::link(outside(), QDir(leftover).filePath(QStringLiteral("junction"))));
    const QString linkInPlace = QDir(root()).filePath(QStringLiteral("other/zeltoStorage"));
    // Only the parent is created, since the last part of the path has to be free for the link.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(linkInPlace).absolutePath()));
    ASSERT_TRUE(QFile::link(outside(), linkInPlace));

    const std::pair<QString, bool> rows[] = {{leftover, true}, {linkInPlace, false}};
    for (const auto& [folder, removed] : rows) {
        // Both keys are written anew in each round, so nothing the previous clearing did to them
        // carries over.
        ASSERT_TRUE(PreferencesHelper::setString(QString::fromLatin1(Prefs::copyFileStatus.key),
                                                 QStringLiteral("ok")));
        ASSERT_TRUE(PreferencesHelper::setString(QString::fromLatin1(Prefs::oldPath.key), folder));
        runTask(StorageMigration::clearStorage());
        // Removed means that neither a target nor a link is found. exists alone follows the link
        // and would call a dangling one gone.
        EXPECT_EQ(!QFileInfo(folder).exists() && !QFileInfo(folder).isSymLink(), removed)
            << folder.toStdString();
        expectOutsideIntact();
    }
}

// The agent's update: a link among the unpacked entries is not placed, and the folders
// beside the work set are removed without what their links point to.
TEST_F(TreeWalkTest, TheAgentUpdateNeitherPlacesNorFollowsLinks) {
    const QString work = QDir(root()).filePath(QStringLiteral("work"));
    // Both folders lie inside the work folder and take their names from the agent's own constants,
    // so the test follows a change of name.
    const QString staging = QDir(work).filePath(QLatin1String(DownloadAgent::kStagingFolder));
    const QString aside = QDir(work).filePath(QLatin1String(DownloadAgent::kAsideFolder));
    TempFolders::writeFile(staging, QStringLiteral("agent.exe"), "new");
    // The link sits beside a regular file, so one call has to place the one and pass over the
    // other.
    ASSERT_TRUE(QFile::link(outside(), QDir(staging).filePath(QStringLiteral("A"))));
    ASSERT_TRUE(QDir().mkpath(aside));
    // Put there before the call, so clearing this folder meets a link too.
    ASSERT_TRUE(QFile::link(outside(), QDir(aside).filePath(QStringLiteral("left"))));

    // Skipping the link is no error: the call still succeeds and places agent.exe.
    EXPECT_TRUE(DownloadAgent::placeUnpacked(staging, work).has_value());
    EXPECT_TRUE(QFileInfo(QDir(work).filePath(QStringLiteral("agent.exe"))).isFile());
    // exists follows links and the target is still there, so a link moved into the work folder
    // would be noticed.
    EXPECT_FALSE(QFileInfo::exists(QDir(work).filePath(QStringLiteral("A"))));
    EXPECT_FALSE(QFileInfo::exists(staging));
    EXPECT_FALSE(QFileInfo::exists(aside));
    expectOutsideIntact();
}

}  // namespace
