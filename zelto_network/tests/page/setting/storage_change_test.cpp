#include "page/setting/migration_fixture.h"
#include "page/setting/set_storage_page.h"

#include "network/clock_deadline.h"
#include "support/navigator_host.h"

#include <QFileDialog>
#include <QLineEdit>

#include <qcoro/qcorosignal.h>

namespace migration_testing {
namespace {

// Free space too small for a move anywhere.
class CrampedDisks : public StorageDisks {
public:
    QCoro::Task<double> maxEnabledDiskSize(QString) override { co_return 1.5; }
    QCoro::Task<double> diskSpace(QString) override { co_return 1.5; }
};

// Room on the new drive for a small folder only.
class TightDisks : public StorageDisks {
public:
    QCoro::Task<double> maxEnabledDiskSize(QString) override { co_return 3.0; }
    QCoro::Task<double> diskSpace(QString) override { co_return 3.0; }
};

// Measures at once, or holds each folder measurement until released.
class HeldDisks : public RoomyDisks {
public:
    QCoro::Task<double> folderSize(QString, QString) override {
        if (holding) {
            ++waiting;
            co_await qCoro(&_gate, &TaskFinished::finished);
        }
        co_return 2.0;
    }
    void release() {
        holding = false;
        emit _gate.finished();
    }
    bool holding = false;
    int waiting = 0;

private:
    TaskFinished _gate;
};

class StorageChangeTest : public MigrationFixture {
protected:
    static QString tr(const char* key) {
        return Translation::instance().text(QString::fromLatin1(key));
    }
    static QString warning() {
        return ToastHelper::current() ? ToastHelper::current()->message() : QString();
    }
    qint64 configuredGB() { return config().storageGB(); }
    void runNode() {
        // The start polls the node's state on the clock.
        testing_support::TaskProbe<Result<DaemonService::SwitchResult>> started(
            daemon->startDaemon());
        ASSERT_TRUE(tickUntil([&] { return started.done(); }, 120));
        ASSERT_TRUE(started.value().has_value());
        global->isEdgeRunning = true;
        global->isEdgeOnline = true;
    }
    // A quota that the bounds allow and that differs from the configured one.
    QString newQuota() { return QString::number(configuredGB() == 60 ? 61 : 60); }
    // Answers the folder picker with `folder` (empty: cancelled).
    static void pick(const QString& folder) {
        QFileDialog* picker = nullptr;
        ASSERT_TRUE(waitUntil([&picker] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if ((picker = qobject_cast<QFileDialog*>(w)) && picker->isVisible()) return true;
            return false;
        }));
        if (folder.isEmpty()) {
            static_cast<QDialog*>(picker)->done(QDialog::Rejected);
            return;
        }
        picker->setDirectory(folder);
        picker->selectFile(folder);
        static_cast<QDialog*>(picker)->done(QDialog::Accepted);
    }
    static bool pickerOpen() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QFileDialog*>(w) && w->isVisible()) return true;
        return false;
    }
};

TEST_F(StorageChangeTest, ANewQuotaOfARunningNodeIsWrittenAndTheNodeRestartedWithIt) {
    runNode();
    const QString quota = newQuota();
    controller->state().storageInput.set(quota);
    library.setRules(Json::object());
    testing_support::TaskProbe<bool> change(
        testing_support::ended(controller->onChangeStorage(&window)));
    ASSERT_TRUE(tickUntil([&] { return change.done(); }));
    EXPECT_FALSE(MessageDialog::isOpen());
    EXPECT_EQ(configuredGB(), quota.toLongLong());
    EXPECT_TRUE(library.methods().contains(QStringLiteral("mergeConfig")));
    EXPECT_EQ(warning(), tr("msg_dialog_change_ok"));
    EXPECT_EQ(ToastHelper::current()->title(), tr("settings_storage_max_space"));
    // The field empties and the card shows the new quota.
    EXPECT_TRUE(waitUntil([&] { return controller->state().storageInput().isEmpty(); }));
    EXPECT_EQ(controller->state().storageGB(), quota.toLongLong());
}

TEST_F(StorageChangeTest, AStoppedNodeIsOfferedAStartFirstAndACancelChangesNothing) {
    const qint64 before = configuredGB();
    controller->state().storageInput.set(newQuota());
    dialogAnswers.answerNext(DialogChoice::cancel);
    runTask(controller->onChangeStorage(&window));
    EXPECT_EQ(dialogAnswers.lastAnswered().title, tr("msg_dialog_start_continue"));
    EXPECT_EQ(dialogAnswers.lastAnswered().message, tr("msg_dialog_change_space"));
    EXPECT_EQ(configuredGB(), before);
    EXPECT_FALSE(library.methods().contains(QStringLiteral("mergeConfig")));
    EXPECT_FALSE(library.methods().contains(QStringLiteral("startDaemon")));
}

// A confirmed start that leaves the node not running, or running but not online, shows
// the start's own result and writes nothing.
TEST_F(StorageChangeTest, AConfirmedStartThatLeavesTheNodeOfflineWritesNothing) {
    struct Row {
        const char* name;
        Json rules;
        bool running;
    };
    const Row rows[] = {
        {"the start fails", {{"startDaemon", {{"fail", true}}}}, false},
        {"the node never comes online", {{"daemon", {{"neverOnline", true}}}}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const qint64 before = configuredGB();
        library.setRules(row.rules);
        controller->state().storageInput.set(newQuota());
        dialogAnswers.answerNext(DialogChoice::confirm);  // start it
        dialogAnswers.answerNext(DialogChoice::confirm);  // the start's result
        testing_support::TaskProbe<bool> change(
            testing_support::ended(controller->onChangeStorage(&window)));
        ASSERT_TRUE(tickUntil([&] { return change.done(); }, 600));
        ASSERT_TRUE(tickUntil([] { return !MessageDialog::isOpen(); }, 10));
        EXPECT_TRUE(library.methods().contains(QStringLiteral("startDaemon")));
        EXPECT_EQ(global->isEdgeRunning() && global->isEdgeOnline(), false);
        EXPECT_EQ(global->isEdgeRunning(), row.running);
        EXPECT_EQ(configuredGB(), before);
        EXPECT_FALSE(library.methods().contains(QStringLiteral("mergeConfig")));
        EXPECT_FALSE(library.methods().contains(QStringLiteral("restart")));
        EXPECT_NE(warning(), tr("msg_dialog_change_ok"));
    }
}

// "change" while the node runs asks to stop it first; the folder picker opens only once
// the stop has left the node stopped, and a cancelled picker ends the move in silence.
TEST_F(StorageChangeTest, ChangeStopsARunningNodeBeforeThePickerOpens) {
    runNode();
    // Cancelled: the node runs on and no picker opens.
    dialogAnswers.answerNext(DialogChoice::cancel);
    testing_support::TaskProbe<bool> kept(
        testing_support::ended(controller->onDataMigration(&window)));
    ASSERT_TRUE(tickUntil([&] { return kept.done(); }));
    EXPECT_EQ(dialogAnswers.lastAnswered().title, tr("settings_storage_stop_node"));
    EXPECT_EQ(dialogAnswers.lastAnswered().message, tr("settings_storage_stop_node_continue"));
    EXPECT_FALSE(library.methods().contains(QStringLiteral("stopDaemon")));
    EXPECT_TRUE(global->isEdgeRunning());
    EXPECT_FALSE(pickerOpen());

    // Confirmed: the node stops, then the picker opens; cancelling it shows nothing.
    dialogAnswers.answerNext(DialogChoice::confirm);
    testing_support::TaskProbe<bool> entry(
        testing_support::ended(controller->onDataMigration(&window)));
    ASSERT_TRUE(tickUntil([&] { return pickerOpen() || entry.done(); }, 120));
    ASSERT_TRUE(pickerOpen());
    EXPECT_TRUE(library.methods().contains(QStringLiteral("stopDaemon")));
    EXPECT_FALSE(global->isEdgeRunning());
    EXPECT_FALSE(global->isEdgeOnline());
    pick(QString());
    ASSERT_TRUE(waitUntil([&] { return entry.done(); }));
    EXPECT_EQ(ToastHelper::current(), nullptr);
    EXPECT_EQ(MigrateDialog::current(), nullptr);
    EXPECT_FALSE(MessageDialog::isOpen());
    EXPECT_EQ(config().storagePath(), oldFolder);
    EXPECT_EQ(controller->state().storagePath(), oldFolder);
    expectOldFolderIntact();
}

TEST_F(StorageChangeTest, AQuotaTheNodeCannotTakeIsAWarning) {
    struct Row {
        const char* name;
        std::function<QString()> typed;
        Json rules;
        std::function<QString()> shown;
    };
    const Row rows[] = {
        {"unchanged", [this] { return QString::number(configuredGB()); }, Json::object(),
         [] { return tr("noDataModified"); }},
        {"not a number", [] { return QStringLiteral("x1"); }, Json::object(),
         [] { return tr("msg_dialog_invalidInput"); }},
        {"the node refuses the configuration", [this] { return newQuota(); },
         Json{{"mergeConfig", Json{{"code", -989}, {"msg", "config file permission error"}}}},
         []() -> QString {
             return tr("msg_dialog_operationFailed") + QStringLiteral(" exit code -1");
         }},
    };
    runNode();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ToastHelper::dismiss();
        library.setRules(row.rules);
        controller->state().storageInput.set(row.typed());
        const int restartsBefore =
            static_cast<int>(library.methods().count(QStringLiteral("restart")));
        runTask(controller->onChangeStorage(&window));
        EXPECT_EQ(warning(), row.shown());
        EXPECT_EQ(ToastHelper::current()->title(), tr("msg_dialog_error"));
        EXPECT_EQ(library.methods().count(QStringLiteral("restart")), restartsBefore);
    }
}

// A quota save or a free-up tapped while the folder change measures its folders: one
// storage change runs at a time, so neither starts (their buttons are busy), the node's
// configuration is neither written nor changed in memory, and both are free again once the
// move has ended.
TEST_F(StorageChangeTest, NoOtherStorageChangeRunsBesideTheMove) {
    auto held = std::make_unique<HeldDisks>();
    HeldDisks* disks = held.get();
    Registry::instance().remove<SetStorageController>();
    controller = &Registry::instance().put(std::make_unique<SetStorageController>(std::move(held)));
    runTask(controller->onInit());
    auto* page = new SetStoragePage(&window);
    page->show();
    tickUntil([] { return false; }, 2);
    disks->holding = true;
    QTest::mouseClick(page->changeButton(), Qt::LeftButton);
    pick(pickedParent);
    ASSERT_TRUE(waitUntil([&] { return disks->waiting > 0; }));

    // The move measures the old folder: nothing of it is in the configuration yet.
    EXPECT_EQ(config().storagePath(), oldFolder);
    const QString quota = newQuota();
    page->quotaField()->setText(quota);
    emit page->quotaField()->textEdited(quota);
    for (QPushButton* button : {page->saveButton(), page->freeUpButton(), page->changeButton()})
        EXPECT_FALSE(button->isEnabled());
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    EXPECT_FALSE(controller->saveQuota(page));
    EXPECT_FALSE(controller->freeUpSpace(page));
    tickUntil([] { return false; }, 3);
    EXPECT_FALSE(MessageDialog::isOpen());  // no start of the node offered
    EXPECT_FALSE(library.methods().contains(QStringLiteral("mergeConfig")));
    EXPECT_FALSE(library.methods().contains(QStringLiteral("startDaemon")));

    disks->release();
    ASSERT_TRUE(waitUntil([] { return MigrateDialog::current() != nullptr; }));
    // Open, not yet copied: still undecided, and still the one change under way.
    EXPECT_EQ(config().storagePath(), oldFolder);
    EXPECT_TRUE(controller->storageChange().running());
    click(MigrateDialog::current()->panel()->bottomLink());
    ASSERT_TRUE(tickUntil([&] { return !controller->storageChange().running(); }));
    for (QPushButton* button : {page->saveButton(), page->freeUpButton(), page->changeButton()})
        EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(config().storagePath(), oldFolder);
    EXPECT_FALSE(library.methods().contains(QStringLiteral("mergeConfig")));
    expectOldFolderIntact();
    delete page;
}

// One refusal per test, each from the same folders.
class MigrationRefusalTest : public StorageChangeTest, public ::testing::WithParamInterface<int> {};

TEST_P(MigrationRefusalTest, TheMigrationRefusesFoldersItCannotMoveTo) {
    struct Row {
        const char* name;
        std::function<QString()> folder;
        std::function<std::unique_ptr<StorageDisks>()> disks;  // none: room enough
        QString shown;
    };
    const Row rows[] = {
        // The picker names the storage folder inside the picked one; here that is where the
        // storage folder already is.
        {"the current folder",
         [this] {
             controller->state().storagePath.set(QDir::toNativeSeparators(target));
             return pickedParent;
         },
         {},
         tr("settings_storage_select_path_error")},
        {"a folder inside the current one",
         [this] { return oldFolder; },
         {},
         tr("settings_storage_select_path_error2")},
        {"a target that exists",
         [this] {
             QDir().mkpath(target);
             return pickedParent;
         },
         {},
         tr("settings_storage_select_path_error3")},
        {"a disk with less than 2 GB free", [this] { return pickedParent; },
         [] { return std::make_unique<CrampedDisks>(); },
         tr("settings_storage_select_path_error4") + QStringLiteral("2GB")},
        {"an old folder larger than the new disk's free space",
         [this] {
             reportSixGiBIn(oldFolder);
             return pickedParent;
         },
         [] { return std::make_unique<TightDisks>(); },
         tr("settings_storage_select_path_error4") + QStringLiteral("6.0GB")},
    };
    const Row& row = rows[GetParam()];
    SCOPED_TRACE(row.name);
    if (row.disks) {
        Registry::instance().remove<SetStorageController>();
        controller = &Registry::instance().put(std::make_unique<SetStorageController>(row.disks()));
        runTask(controller->onInit());
    }
    const QString folder = row.folder();
    testing_support::TaskProbe<bool> entry(
        testing_support::ended(controller->onDataMigration(&window)));
    pick(folder);
    ASSERT_TRUE(waitUntil([&] { return entry.done(); }));
    EXPECT_EQ(warning(), row.shown);
    EXPECT_EQ(MigrateDialog::current(), nullptr);
    EXPECT_EQ(config().storagePath(), oldFolder);
    expectOldFolderIntact();
}

INSTANTIATE_TEST_SUITE_P(Refusals, MigrationRefusalTest, ::testing::Values(0, 1, 2, 3, 4));

// Counts the folder pickers that open.
class PickerCount : public QObject {
public:
    PickerCount() { QCoreApplication::instance()->installEventFilter(this); }
    ~PickerCount() override { QCoreApplication::instance()->removeEventFilter(this); }
    int opened = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<QFileDialog*>(watched)) ++opened;
        return false;
    }
};

// One action per test, each from the same folders: tapped twice while its first run waits
// (the node holds the configuration's write or its stop, or the picker is open), the page
// closed before the wait ends. The action ran once, the page's ending showed nothing on the
// view left in front (the navigator's), and nothing was picked or moved for the gone page.
class TappedTwiceTest : public StorageChangeTest, public ::testing::WithParamInterface<int> {};

TEST_P(TappedTwiceTest, EachActionTappedTwiceWithThePageClosedRunsOnceAndShowsNothing) {
    PickerCount pickers;
    const auto writes = [&] {
        return static_cast<int>(library.methods().count(QStringLiteral("mergeConfig")));
    };
    const auto stops = [&] {
        return static_cast<int>(library.methods().count(QStringLiteral("stopDaemon")));
    };
    QString quota;
    const auto typeQuota = [&](SetStoragePage& page) {
        quota = newQuota();
        page.quotaField()->setText(quota);
        emit page.quotaField()->textEdited(quota);
    };
    const Json stalledWrite{{"mergeConfig", {{"stallUntil", "written"}}}};
    struct Row {
        const char* name;
        QPushButton* (SetStoragePage::*button)() const;
        std::function<void(SetStoragePage&)> arrange;
        std::function<bool()> waiting;  // the first run waits
        std::function<void()> answer;   // ends the wait
        std::function<bool()> ended;
        std::function<int()> runs;
        std::function<void()> check;
    };
    const Row rows[] = {
        {"the quota of a running node", &SetStoragePage::saveButton,
         [&](SetStoragePage& page) {
             runNode();
             library.setRules(stalledWrite);
             typeQuota(page);
         },
         [&] { return writes() == 1; }, [&] { library.release(QStringLiteral("written")); },
         [&] { return controller->state().storageInput().isEmpty(); }, writes,
         [&] { EXPECT_EQ(configuredGB(), quota.toLongLong()); }},
        {"the quota of a stopped node, started first", &SetStoragePage::saveButton,
         [&](SetStoragePage& page) {
             library.setRules(stalledWrite);
             dialogAnswers.answerNext(DialogChoice::confirm);  // start it
             typeQuota(page);
         },
         [&] { return writes() == 1; }, [&] { library.release(QStringLiteral("written")); },
         [&] { return controller->state().storageInput().isEmpty(); }, writes,
         [&] { EXPECT_EQ(configuredGB(), quota.toLongLong()); }},
        {"the folder change", &SetStoragePage::changeButton, [](SetStoragePage&) {},
         [] { return pickerOpen(); }, [&] { pick(pickedParent); }, [] { return !pickerOpen(); },
         [&] { return pickers.opened; },
         [&] {
             EXPECT_EQ(config().storagePath(), oldFolder);
             EXPECT_EQ(controller->state().storagePath(), oldFolder);
             EXPECT_FALSE(QFileInfo::exists(target));
             expectOldFolderIntact();
         }},
        {"the folder change of a running node, stopped first", &SetStoragePage::changeButton,
         [&](SetStoragePage&) {
             runNode();
             library.setRules({{"stopDaemon", {{"stallUntil", "stopped"}}}});
             dialogAnswers.answerNext(DialogChoice::confirm);  // stop it
         },
         [&] { return stops() == 1; }, [&] { library.release(QStringLiteral("stopped")); },
         [&] { return !global->isEdgeRunning(); }, stops,
         [&] {
             // The node stopped, but no picker opened for the gone page.
             EXPECT_EQ(pickers.opened, 0);
             EXPECT_EQ(config().storagePath(), oldFolder);
         }},
    };
    const Row& row = rows[GetParam()];
    SCOPED_TRACE(row.name);
    // What loses its view lands on the navigator's page, where it would be seen.
    testing_support::addNavigator(window)->show();
    auto* page = new SetStoragePage(&window);
    page->show();
    row.arrange(*page);
    QPushButton* button = (page->*row.button)();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(tickUntil(row.waiting, 120));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(button->isEnabled());
    delete page;
    row.answer();
    ASSERT_TRUE(tickUntil(row.ended, 60));
    // Looked at as the run ends, before a toast would have gone by itself.
    EXPECT_EQ(ToastHelper::current(), nullptr) << ToastHelper::current()->message().toStdString();
    // Time for a second run, had one started.
    tickUntil([] { return false; }, 5);
    EXPECT_EQ(row.runs(), 1);
    row.check();
    EXPECT_EQ(ToastHelper::current(), nullptr);
    EXPECT_FALSE(MessageDialog::isOpen());
    EXPECT_FALSE(pickerOpen());
    EXPECT_EQ(MigrateDialog::current(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Actions, TappedTwiceTest, ::testing::Values(0, 1, 2, 3));

// The settings' controller goes while a quota save waits on the node: the node still gets
// one write, and the save's ending shows nothing, even on the page that is still there.
TEST_F(StorageChangeTest, AQuotaSaveEndsWithItsController) {
    struct Row {
        const char* name;
        const char* stalled;  // the library's method that holds its reply
    };
    const Row rows[] = {
        {"the write of the configuration", "mergeConfig"},
        {"the look at the node before the restart's end", "state"},
    };
    runNode();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString method = QString::fromLatin1(row.stalled);
        const auto calls = [&] { return library.methods().count(method); };
        const auto writes = [&] { return library.methods().count(QStringLiteral("mergeConfig")); };
        const qsizetype callsBefore = calls();
        const qsizetype writesBefore = writes();
        ToastHelper::dismiss();
        library.setRules({{row.stalled, {{"stallUntil", row.stalled}}}});
        controller->state().storageInput.set(newQuota());
        testing_support::TaskProbe<bool> save(
            testing_support::ended(controller->onChangeStorage(&window)));
        ASSERT_TRUE(tickUntil([&] { return calls() > callsBefore; }));
        Registry::instance().remove<SetStorageController>();
        controller = nullptr;
        library.release(method);
        ASSERT_TRUE(tickUntil([&] { return save.done(); }));
        // Past the restart's end (two seconds after its look), while a toast would last.
        tickUntil([] { return ToastHelper::current() != nullptr; }, 4);
        EXPECT_EQ(writes(), writesBefore + 1);
        EXPECT_EQ(ToastHelper::current(), nullptr)
            << ToastHelper::current()->message().toStdString();
        EXPECT_FALSE(MessageDialog::isOpen());
        library.setRules(Json::object());
        controller = &Registry::instance().put(
            std::make_unique<SetStorageController>(std::make_unique<RoomyDisks>()));
        runTask(controller->onInit());
    }
}

}  // namespace
}  // namespace migration_testing
