#include "page/folder_opener.h"
#include "page/setting/migration_fixture.h"
#include "page/setting/set_storage_page.h"

#include <QLabel>

namespace migration_testing {
namespace {

class StoragePathLinkTest : public MigrationFixture {};

// The link shows the folder as underlined markup; a click opens the folder itself, also
// when its name holds characters that markup escapes.
TEST_F(StoragePathLinkTest, AClickOpensTheStorageFolder) {
    const QString folder = QDir(folders.documents()).filePath(QStringLiteral("R&D <存储> \"x\""));
    ASSERT_TRUE(QDir().mkpath(folder));
    controller->state().storagePath.set(folder);
    auto* page = new SetStoragePage(&window);
    page->resize(window.size());
    page->show();
    QLabel* link = page->pathLink();
    ASSERT_TRUE(waitUntil([link] { return link->isVisible(); }));
    EXPECT_EQ(link->toolTip(), folder);

    FolderOpener opener;
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(2, link->height() / 2));
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
    delete page;
}

// The path comes from a configuration file the user can write: a click opens nothing but a
// folder, and a link in its place (a junction on Windows) is no folder.
TEST_F(StoragePathLinkTest, AClickOpensNothingButAFolder) {
    const QString program = QDir(folders.documents()).filePath(QStringLiteral("tool.exe"));
    TempFolders::writeFile(folders.documents(), QStringLiteral("tool.exe"), "MZ");
    const QString link = QDir(folders.documents()).filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(folders.appSupport(), link));
    auto* page = new SetStoragePage(&window);
    page->resize(window.size());
    page->show();
    QLabel* label = page->pathLink();
    FolderOpener opener;
    for (const QString& path : {program, link, QStringLiteral("relative/folder")}) {
        controller->state().storagePath.set(path);
        ASSERT_TRUE(waitUntil([label] { return label->isVisible(); }));
        QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(2, label->height() / 2));
    }
    EXPECT_TRUE(opener.opened.isEmpty());
    delete page;
}

}  // namespace
}  // namespace migration_testing
