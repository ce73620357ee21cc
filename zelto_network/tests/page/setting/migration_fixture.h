#pragma once

#include "page/setting/migrate_dialog.h"
#include "page/setting/set_storage_controller.h"
#include "page/setting/storage_disks.h"

#include "common/test_clock.h"
#include "config/daemon_config.h"
#include "l10n/translation.h"
#include "services/daemon_service.h"
#include "services/global_service.h"
#include "services/storage_migration.h"
#include "services/storage_service.h"
#include "services/storage_stand_in.h"
#include "support/dialog_answers.h"
#include "support/fake_windows.h"
#include "support/folder_tree.h"
#include "support/made_storage_folder.h"
#include "support/run_task.h"
#include "support/task_probe.h"
#include "support/temp_folders.h"
#include "utils/async.h"
#include "utils/preference_keys.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"
#include "widgets/dialog_ui_port.h"
#include "widgets/message_dialog.h"
#include "widgets/toast_helper.h"
#include "widgets/toast_view.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

// The storage settings of one test over real folders: the storage library stand-in in
// the install folder, the Windows stand-ins (robocopy, the folder-size script), an old
// storage folder of a few hundred nested files, some with non-ASCII names, and the
// folder the user picks for the move.
namespace migration_testing {

using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::waitUntil;
using Json = nlohmann::ordered_json;

// Free space of every drive: this machine's paths carry no drive letters.
class RoomyDisks : public StorageDisks {
public:
    QCoro::Task<double> maxEnabledDiskSize(QString) override { co_return 500.0; }
    QCoro::Task<double> diskSpace(QString) override { co_return 500.0; }
};

inline QString pref(const TextPreference& p) { return PreferencesHelper::value(p); }

// Closed: hidden at once, deleted on a later turn of the loop.
inline bool dialogClosed() {
    return !MigrateDialog::current() || !MigrateDialog::current()->isVisible();
}

class MigrationFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Registry::instance().clear();
        ASSERT_TRUE(folders.copyShippedConfig());
        ASSERT_TRUE(PreferencesHelper::init());
        fake.installTool(folders.install(), QStringLiteral("get_files_size.bat"));
        ASSERT_TRUE(runTask(Translation::instance().loadTranslations()).isEmpty());
        Translation::instance().useLocale(AppLocale::enUS());
        Registry& registry = Registry::instance();
        global = &registry.put(std::make_unique<GlobalService>());
        auto daemonService = std::make_unique<DaemonService>();
        daemon = daemonService.get();
        registry.put<DaemonServicePort>(std::move(daemonService));
        registry.put<UiPort>(std::make_unique<DialogUiPort>());
        registry.put(std::make_unique<StorageService>(*global, *daemon));
        runTask(daemon->loadDaemonConfig());
        oldFolder = config().storagePath();
        writeStorage(oldFolder);
        pickedParent = QDir(folders.documents()).filePath(QStringLiteral("新的 disk"));
        QDir().mkpath(pickedParent);
        target = QDir(pickedParent).filePath(StorageMigration::kTargetName);
        // A neighbour of the target that no clean-up may touch.
        TempFolders::writeFile(pickedParent, QStringLiteral("keep/keep.txt"), "keep");
        controller =
            &registry.put(std::make_unique<SetStorageController>(std::make_unique<RoomyDisks>()));
        runTask(controller->onInit());
        window.resize(1400, 788);
        window.show();
    }
    void TearDown() override {
        delete MigrateDialog::current();
        // The library worker's last call ends before the stand-in's folder goes.
        testing_support::libraryIdle(testing_support::libraryWorker());
        Registry::instance().clear();
    }

    static DaemonConfig& config() { return *DaemonConfig::getInstance().value(); }

    // A few hundred files in nested folders, some with non-ASCII names and an empty one.
    static void writeStorage(const QString& root) {
        for (int i = 0; i < 320; ++i) {
            const QString path =
                QStringLiteral("块%1/子目录 %2/file-%3-数据.bin").arg(i % 7).arg(i % 5).arg(i);
            TempFolders::writeFile(root, path, QByteArray(100 + i * 13, char('a' + i % 26)));
        }
        QDir().mkpath(root + QStringLiteral("/空的"));
    }

    // `folder` holds 6 GiB, as the folder-size script reports it.
    void reportSixGiBIn(const QString& folder) {
        fake.addRule({{"tool", "get_files_size.bat"},
                      {"args", Json::array({folder.toStdString()})},
                      {"stdout", "6442450944\r\n"}});
    }

    // Opens the migration dialog the way the user does: the card's button, then the
    // folder picker answered with the picked folder.
    ProgressDialogWidget* openDialog() {
        async::fireAndForget(controller->onDataMigration(&window), QStringLiteral("test"));
        if (!pickFolder()) return nullptr;
        EXPECT_TRUE(waitUntil([] { return MigrateDialog::current() != nullptr; }))
            << (ToastHelper::current() ? ToastHelper::current()->message().toStdString()
                                       : std::string("no warning"));
        ProgressDialogWidget* panel =
            MigrateDialog::current() ? MigrateDialog::current()->panel() : nullptr;
        // The opening count of the old folder.
        if (panel) {
            EXPECT_TRUE(waitUntil([panel] { return panel->progress().totalSize() > 0; }));
        }
        return panel;
    }

    // Answers the folder picker, once it shows, with the picked folder.
    bool pickFolder() {
        QFileDialog* picker = nullptr;
        EXPECT_TRUE(waitUntil([&picker] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if ((picker = qobject_cast<QFileDialog*>(w)) && picker->isVisible()) return true;
            return false;
        }));
        if (!picker) return false;
        picker->setDirectory(pickedParent);
        picker->selectFile(pickedParent);
        static_cast<QDialog*>(picker)->done(QDialog::Accepted);
        return true;
    }

    // Moves the clock a second at a time, letting each tick's measurements finish.
    bool tickUntil(const std::function<bool()>& done, int seconds = 30) {
        for (int i = 0; i < seconds; ++i) {
            if (waitUntil(done, 400)) return true;
            clock.advance(1s);
        }
        return waitUntil(done, 2000);
    }

    void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    void expectOldFolderIntact() {
        EXPECT_EQ(treeOf(oldFolder).size(), 320 + 7 + 7 * 5 + 1);
        EXPECT_TRUE(QFileInfo::exists(pickedParent + QStringLiteral("/keep/keep.txt")));
    }

    TempFolders folders;
    TestClock clock;
    TrevasnStandIn library{folders.install()};
    FakeWindows fake;
    QWidget window;
    testing_support::DialogAnswers dialogAnswers;
    GlobalService* global = nullptr;
    DaemonService* daemon = nullptr;
    SetStorageController* controller = nullptr;
    QString oldFolder;
    QString pickedParent;
    QString target;
};

}  // namespace migration_testing
