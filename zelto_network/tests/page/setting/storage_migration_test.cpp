#include "page/setting/migration_fixture.h"
#include "support/log_capture.h"

#include <QSemaphore>
#include <QThreadPool>

namespace migration_testing {
namespace {

using StorageMigrationTest = MigrationFixture;

TEST_F(StorageMigrationTest, ACompleteCopyIsWrittenToTheNodeThenTheOldFolderGoes) {
    const QMap<QString, QByteArray> before = treeOf(oldFolder);
    ProgressDialogWidget* panel = openDialog();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->phase(), ProgressDialogWidget::ready);
    // A folder of less than 2 GiB measures as 2, written as the storage card writes it.
    EXPECT_EQ(panel->totalText(), QStringLiteral("2.0 GB"));
    // Nothing is decided yet: the configuration names the new folder only once it is copied.
    EXPECT_EQ(config().storagePath(), oldFolder);
    click(panel->startButton());
    ASSERT_TRUE(tickUntil([panel] { return panel->phase() == ProgressDialogWidget::finished; }));

    EXPECT_EQ(treeOf(target), before);
    const QStringList calls = fake.commandLines().filter(QStringLiteral("robocopy"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0], QStringLiteral("robocopy ") + oldFolder + QLatin1Char(' ') + target +
                            QStringLiteral(" /E /XJ /R:0 /W:0"));
    // The storage node took the new folder before anything was removed.
    bool merged = false;
    for (const Json& call : library.calls())
        if (call["method"] == "mergeConfig")
            merged = QString::fromStdString(call["params"]["config"].get<std::string>())
                         .contains(target);
    EXPECT_TRUE(merged);
    EXPECT_EQ(config().storagePath(), target);
    EXPECT_EQ(pref(Prefs::oldPath), oldFolder);
    EXPECT_EQ(pref(Prefs::newStorePath), target);
    EXPECT_TRUE(waitUntil([this] { return !QFileInfo::exists(oldFolder); }));
    EXPECT_EQ(pref(Prefs::copyFileStatus), QStringLiteral("ok"));  // cleared at the next start
    EXPECT_EQ(panel->progress().percent(), 100);
    EXPECT_EQ(panel->outcomeText(),
              Translation::instance().text(QStringLiteral("settings_storage_migration_success2")));
    EXPECT_TRUE(QFileInfo::exists(pickedParent + QStringLiteral("/keep/keep.txt")));

    // Finishing restarts the storage node on the new folder.
    LogCapture records;
    click(panel->bottomLink());
    EXPECT_TRUE(waitUntil([] { return dialogClosed(); }));
    EXPECT_TRUE(
        tickUntil([this] { return library.methods().contains(QStringLiteral("startDaemon")); }));
    // The restart runs to its end: the node is checked until it is online.
    EXPECT_TRUE(
        tickUntil([&records] { return records.contains(QStringLiteral("isDaemonRunning=true")); }));
}

TEST_F(StorageMigrationTest, ProgressIsShownWhileTheCopyRuns) {
    // The copy holds off for a while; the dialog follows the still empty target.
    fake.addRule({{"tool", "robocopy"}, {"delayMs", 2500}, {"continue", true}});
    ProgressDialogWidget* panel = openDialog();
    ASSERT_TRUE(panel);
    click(panel->startButton());
    EXPECT_EQ(panel->phase(), ProgressDialogWidget::copying);
    // The first tick's measurement.
    ASSERT_TRUE(tickUntil([panel] { return panel->speedLine().contains(QStringLiteral(" M/s")); }));
    EXPECT_EQ(panel->progress().percent(), 0);
    EXPECT_TRUE(panel->progressLine().startsWith(QStringLiteral("Migrating\uFF1A0% ")));
    EXPECT_TRUE(panel->speedLine().contains(QStringLiteral(" M/s Time remaining\uFF1A")));
    EXPECT_TRUE(panel->progressLine().contains(QStringLiteral("files left")));
    ASSERT_TRUE(tickUntil([panel] { return panel->phase() == ProgressDialogWidget::finished; }));
    EXPECT_EQ(panel->progress().percent(), 100);
}

// The panel is 480 wide; the English texts want 600 in height, the Chinese ones 540.
TEST_F(StorageMigrationTest, ThePanelIs600HighInEnglish) {
    ProgressDialogWidget* panel = openDialog();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->size(), QSize(480, 600));
}

TEST_F(StorageMigrationTest, ThePanelIs540HighInChinese) {
    Translation::instance().useLocale(AppLocale::zhCN());
    ProgressDialogWidget* panel = openDialog();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->size(), QSize(480, 540));
}

TEST_F(StorageMigrationTest, CancellingRecordsTheTargetWhichTheNextStartRemoves) {
    fake.addRule({{"tool", "robocopy"}, {"hang", true}});
    ProgressDialogWidget* panel = openDialog();
    ASSERT_TRUE(panel);
    click(panel->startButton());
    ASSERT_TRUE(tickUntil([panel] { return panel->phase() == ProgressDialogWidget::copying; }));
    dialogAnswers.answerNext(DialogChoice::confirm);
    click(panel->bottomLink());
    ASSERT_TRUE(waitUntil([] { return dialogClosed(); }));
    EXPECT_TRUE(waitUntil([this] { return pref(Prefs::cancelPath) == target; }));
    EXPECT_EQ(pref(Prefs::copyFileStatus), QStringLiteral("cancel"));
    EXPECT_EQ(controller->state().storagePath(), oldFolder);
    EXPECT_EQ(config().storagePath(), oldFolder);
    EXPECT_TRUE(QFileInfo(target).isDir());  // a cancelled copy stays until the next start
    EXPECT_FALSE(library.methods().contains(QStringLiteral("mergeConfig")));

    runTask(StorageMigration::clearStorage());
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(pref(Prefs::copyFileStatus), QString());
    expectOldFolderIntact();
}

TEST_F(StorageMigrationTest, ASmallFailedCopyIsRemovedAtOnceAndTheRetryCompletes) {
    fake.addRule({{"tool", "robocopy"}, {"exitCode", 8}});
    ProgressDialogWidget* panel = openDialog();
    ASSERT_TRUE(panel);
    click(panel->startButton());
    ASSERT_TRUE(tickUntil([panel] { return panel->phase() == ProgressDialogWidget::failed; }));
    EXPECT_TRUE(waitUntil([this] { return !QFileInfo::exists(target); }));
    EXPECT_EQ(pref(Prefs::failurePath), target);
    EXPECT_EQ(pref(Prefs::copyFileStatus), QStringLiteral("kill"));
    EXPECT_EQ(config().storagePath(), oldFolder);
    expectOldFolderIntact();

    fake.writeState(QStringLiteral("rules.json"), Json::array());
    click(panel->retryButton());
    ASSERT_TRUE(tickUntil([panel] { return panel->phase() == ProgressDialogWidget::finished; }));
    EXPECT_EQ(treeOf(target).size(), 320 + 7 + 7 * 5 + 1);
    EXPECT_EQ(config().storagePath(), target);
    EXPECT_TRUE(waitUntil([this] { return !QFileInfo::exists(oldFolder); }));
}

TEST_F(StorageMigrationTest, ALargeFailedCopyStaysUntilTheDialogIsClosed) {
    fake.addRule({{"tool", "robocopy"}, {"exitCode", 8}});
    reportSixGiBIn(target);  // a failed copy keeps so large a target
    ProgressDialogWidget* panel = openDialog();
    ASSERT_TRUE(panel);
    click(panel->startButton());
    ASSERT_TRUE(tickUntil([panel] { return panel->phase() == ProgressDialogWidget::failed; }));
    ASSERT_TRUE(waitUntil([this] { return controller->state().storagePath() == oldFolder; }));
    TestClock::settle();
    EXPECT_TRUE(QFileInfo(target).isDir());
    click(panel->bottomLink());  // closed outside copying: result 4
    EXPECT_TRUE(waitUntil([this] { return !QFileInfo::exists(target); }));
    EXPECT_EQ(config().storagePath(), oldFolder);
    expectOldFolderIntact();
}

TEST_F(StorageMigrationTest, AFailedConfigurationWriteIsAFailureAndKeepsTheOldFolder) {
    library.setRules({{"mergeConfig", {{"code", -992}, {"msg", "cannot write"}}}});
    ProgressDialogWidget* panel = openDialog();
    ASSERT_TRUE(panel);
    click(panel->startButton());
    ASSERT_TRUE(tickUntil([panel] { return panel->phase() == ProgressDialogWidget::failed; }));
    EXPECT_EQ(pref(Prefs::copyFileStatus), QStringLiteral("kill"));
    EXPECT_EQ(pref(Prefs::oldPath), QString());
    EXPECT_EQ(config().storagePath(), oldFolder);
    EXPECT_TRUE(waitUntil([this] { return !QFileInfo::exists(target); }));
    // The next start removes the recorded failure, never the folder the node uses.
    runTask(StorageMigration::clearStorage());
    expectOldFolderIntact();
}

TEST_F(StorageMigrationTest, ACopyThatReportsSuccessButIsIncompleteIsAFailure) {
    // The copy says it copied, but nothing arrived.
    fake.addRule({{"tool", "robocopy"}, {"exitCode", 0}});
    ProgressDialogWidget* panel = openDialog();
    ASSERT_TRUE(panel);
    click(panel->startButton());
    ASSERT_TRUE(tickUntil([panel] { return panel->phase() == ProgressDialogWidget::failed; }));
    EXPECT_FALSE(library.methods().contains(QStringLiteral("mergeConfig")));
    EXPECT_EQ(config().storagePath(), oldFolder);
    runTask(StorageMigration::clearStorage());
    expectOldFolderIntact();
}

// Whether the storage node took the configuration naming `folder`.
bool mergedWith(const TrevasnStandIn& library, const QString& folder) {
    for (const Json& call : library.calls())
        if (call["method"] == "mergeConfig" &&
            QString::fromStdString(call["params"]["config"].get<std::string>()).contains(folder))
            return true;
    return false;
}

TEST_F(StorageMigrationTest, AnOldFolderThatIsGoneFinishesAtOnceOnTheNewFolder) {
    ProgressDialogWidget* panel = openDialog();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(QDir(oldFolder).removeRecursively());
    click(panel->startButton());
    ASSERT_TRUE(waitUntil([panel] { return panel->phase() == ProgressDialogWidget::finished; }));
    EXPECT_EQ(panel->progress().percent(), 100);
    EXPECT_TRUE(waitUntil([this] { return mergedWith(library, target); }));
    EXPECT_TRUE(fake.commandLines().filter(QStringLiteral("robocopy")).isEmpty());
    EXPECT_EQ(config().storagePath(), target);
}

TEST_F(StorageMigrationTest, CancellingBeforeTheStartRemovesTheEmptyTargetAndRestoresTheOldFolder) {
    ProgressDialogWidget* panel = openDialog();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(QFileInfo(target).isDir());
    EXPECT_EQ(controller->state().storagePath(), target);
    click(panel->bottomLink());
    EXPECT_TRUE(waitUntil([] { return dialogClosed(); }));
    EXPECT_TRUE(waitUntil([this] { return !QFileInfo::exists(target); }));
    EXPECT_EQ(controller->state().storagePath(), oldFolder);
    EXPECT_EQ(config().storagePath(), oldFolder);
    EXPECT_FALSE(MessageDialog::isOpen()) << "nothing to confirm before a copy runs";
    EXPECT_TRUE(fake.commandLines().filter(QStringLiteral("robocopy")).isEmpty());
    EXPECT_FALSE(library.methods().contains(QStringLiteral("mergeConfig")));
    expectOldFolderIntact();
}

// The retry copies with the old folder on the page and in the configuration; they take
// the new folder only once its copy is complete.
TEST_F(StorageMigrationTest, TheRetryPointsAtTheNewFolderOnlyAfterItsCopy) {
    fake.addRule({{"tool", "robocopy"}, {"exitCode", 8}});
    ProgressDialogWidget* panel = openDialog();
    ASSERT_TRUE(panel);
    click(panel->startButton());
    ASSERT_TRUE(tickUntil([panel] { return panel->phase() == ProgressDialogWidget::failed; }));
    ASSERT_TRUE(waitUntil([this] { return controller->state().storagePath() == oldFolder; }));

    fake.writeState(QStringLiteral("rules.json"), Json::array());
    fake.addRule({{"tool", "robocopy"}, {"delayMs", 2500}, {"continue", true}});
    click(panel->retryButton());
    ASSERT_TRUE(waitUntil(
        [this] { return fake.commandLines().filter(QStringLiteral("robocopy")).size() == 2; }));
    EXPECT_EQ(controller->state().storagePath(), oldFolder);
    EXPECT_EQ(config().storagePath(), oldFolder);
    ASSERT_TRUE(tickUntil([panel] { return panel->phase() == ProgressDialogWidget::finished; }));
    EXPECT_EQ(controller->state().storagePath(), target);
    EXPECT_EQ(config().storagePath(), target);
    EXPECT_TRUE(mergedWith(library, target));
}

// A cancel confirmed once the copy has finished comes too late: the move stays, and the
// dialog says so over its finished state, whose link restarts the node on the new folder.
TEST_F(StorageMigrationTest, ACancelConfirmedAfterTheCopyFinishedSaysTheMoveHadCompleted) {
    fake.addRule({{"tool", "robocopy"}, {"delayMs", 4000}, {"continue", true}});
    ProgressDialogWidget* panel = openDialog();
    ASSERT_TRUE(panel);
    click(panel->startButton());
    ASSERT_TRUE(tickUntil([panel] { return panel->phase() == ProgressDialogWidget::copying; }));
    // The copy ends before the next tick reads its status.
    ASSERT_TRUE(
        waitUntil([] { return pref(Prefs::copyFileStatus) == QLatin1String("ok"); }, 10000));
    ASSERT_EQ(panel->phase(), ProgressDialogWidget::copying);
    dialogAnswers.answerNext(DialogChoice::confirm);
    click(panel->bottomLink());
    EXPECT_EQ(dialogAnswers.lastAnswered().title,
              Translation::instance().text(QStringLiteral("settings_storage_killTitle")));
    ASSERT_TRUE(waitUntil([panel] { return panel->phase() == ProgressDialogWidget::finished; }));
    EXPECT_FALSE(dialogClosed());
    EXPECT_TRUE(panel->outcomeText().startsWith(
        Translation::instance().text(QStringLiteral("settings_storage_migration_cancel_late"))))
        << panel->outcomeText().toStdString();
    EXPECT_TRUE(mergedWith(library, target));
    EXPECT_EQ(config().storagePath(), target);
    EXPECT_EQ(pref(Prefs::cancelPath), QString());
    EXPECT_EQ(pref(Prefs::copyFileStatus), QStringLiteral("ok"));
    EXPECT_TRUE(QFileInfo(target).isDir());
    tickUntil([] { return false; }, 3);
    EXPECT_FALSE(library.methods().contains(QStringLiteral("startDaemon")));
    // Its link finishes the move as ever: the node restarts on the new folder.
    click(panel->bottomLink());
    EXPECT_TRUE(waitUntil([] { return dialogClosed(); }));
    EXPECT_TRUE(
        tickUntil([this] { return library.methods().contains(QStringLiteral("startDaemon")); }));
}

// A cancel confirmed while the finished copy is being checked holds: nothing is committed
// and the move ends "cancel", as a stopped copy does.
TEST_F(StorageMigrationTest, ACancelConfirmedDuringTheCopysFinalCheckHolds) {
    // The workers are held, so the check that follows the copy waits in their queue; no
    // view is shown meanwhile (painting uses the same workers).
    window.hide();
    struct HeldWorkers {
        QThreadPool* pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        QSemaphore gate;
        bool held = true;
        HeldWorkers() {
            pool->setMaxThreadCount(1);
            pool->start([this] { gate.acquire(); });
        }
        ~HeldWorkers() { release(); }
        void release() {
            if (!held) return;
            held = false;
            gate.release();
            pool->setMaxThreadCount(threads);
        }
    };
    auto workers = std::make_unique<HeldWorkers>();
    int commits = 0;
    StorageMigration::Commit commit = [&commits]() -> QCoro::Task<Result<>> {
        ++commits;
        co_return Result<>{};
    };
    testing_support::TaskProbe<QString> move(
        StorageMigration::moveFolder(oldFolder, target, commit));
    const QMap<QString, QByteArray> source = treeOf(oldFolder);
    ASSERT_TRUE(waitUntil([&] { return treeOf(target) == source; }, 10000));
    waitUntil([] { return false; }, 500);  // the copy's process ends; its check is queued
    ASSERT_FALSE(move.done());
    // Released and cancelled in one step: the check's end reaches the move only afterwards.
    workers->release();
    EXPECT_EQ(runTask(StorageMigration::cancelMove()), StorageMigration::Cancel::holds);
    ASSERT_TRUE(waitUntil([&] { return move.done(); }, 10000));
    EXPECT_EQ(move.value(), QStringLiteral("cancel"));
    EXPECT_EQ(commits, 0);
    EXPECT_EQ(pref(Prefs::copyFileStatus), QStringLiteral("cancel"));
    // Nothing runs any more: a later cancel finds no move.
    EXPECT_EQ(runTask(StorageMigration::cancelMove()), StorageMigration::Cancel::notRunning);
    expectOldFolderIntact();
}

TEST_F(StorageMigrationTest, TheNextStartRemovesOnlyFoldersAMigrationLeftBehind) {
    const QString outside = QDir(folders.documents()).filePath(QStringLiteral("photos"));
    TempFolders::writeFile(outside, QStringLiteral("a.jpg"), "jpg");
    const QString linked = QDir(folders.documents()).filePath(QStringLiteral("link"));
    QDir().mkpath(linked);
    QFile::link(outside, linked + QStringLiteral("/zeltoStorage"));
    const QString escaping = target + QStringLiteral("/../keep");
    QDir().mkpath(target);
    // After a finished migration the node uses another folder.
    config().setStoragePath(pickedParent + QStringLiteral("/now"));
    struct Case {
        QString recorded;
        bool removable;
    };
    const Case cases[] = {
        {QStringLiteral("/"), false},
        {folders.appSupport(), false},
        {outside, false},                                   // not a migration folder
        {linked + QStringLiteral("/zeltoStorage"), false},  // a link named like one
        {escaping, false},
        {oldFolder, true},  // the shipped storage folder, after a finished migration
        {target, true},
    };
    for (const Case& c : cases) {
        for (const char* status : {"ok", "kill", "cancel"}) {
            const TextPreference& key =
                QString::fromLatin1(status) == QLatin1String("ok")     ? Prefs::oldPath
                : QString::fromLatin1(status) == QLatin1String("kill") ? Prefs::failurePath
                                                                       : Prefs::cancelPath;
            if (c.removable && !QFileInfo::exists(c.recorded)) QDir().mkpath(c.recorded);
            if (c.recorded == target) testing_support::recordAsMade(target);
            PreferencesHelper::setString(QString::fromLatin1(key.key), c.recorded);
            PreferencesHelper::setString(QString::fromLatin1(Prefs::copyFileStatus.key),
                                         QString::fromLatin1(status));
            runTask(StorageMigration::clearStorage());
            EXPECT_EQ(QFileInfo::exists(c.recorded), !c.removable)
                << c.recorded.toStdString() << " " << status;
            EXPECT_EQ(pref(Prefs::copyFileStatus), QString());
        }
    }
    EXPECT_FALSE(StorageMigration::refusalOfLeftover(QStringLiteral("zeltoStorage"), pickedParent)
                     .isEmpty());
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/a.jpg")));
    EXPECT_TRUE(QFileInfo::exists(pickedParent + QStringLiteral("/keep/keep.txt")));
    EXPECT_TRUE(QFileInfo(folders.appSupport()).isDir());
}

// Any folder may be named like a migration's target: the next start removes only one the
// client made, and only while it is still that folder.
TEST_F(StorageMigrationTest, TheNextStartRemovesOnlyATargetTheClientMade) {
    config().setStoragePath(pickedParent + QStringLiteral("/now"));
    struct Case {
        const char* what;
        std::function<void()> lay;  // the folder at `target`
        bool removed;
    };
    const Case cases[] = {
        {"one the client did not make",
         [this] { TempFolders::writeFile(target, QStringLiteral("theirs.txt"), "theirs"); }, false},
        {"one it made",
         [this] {
             TempFolders::writeFile(target, QStringLiteral("block/b1"), "block");
             testing_support::recordAsMade(target);
         },
         true},
        {"another folder of the same name put in its place",
         [this] {
             TempFolders::writeFile(target, QStringLiteral("block/b1"), "block");
             testing_support::recordAsMade(target);
             const QString aside = pickedParent + QStringLiteral("/aside");
             ASSERT_TRUE(QDir().rename(target, aside));
             TempFolders::writeFile(target, QStringLiteral("theirs.txt"), "theirs");
             ASSERT_TRUE(QDir(aside).removeRecursively());
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PreferencesHelper::setString(QString::fromLatin1(Prefs::madeStorageFolders.key), {});
        QDir(target).removeRecursively();
        c.lay();
        const QString made = pref(Prefs::madeStorageFolders);
        PreferencesHelper::setString(QString::fromLatin1(Prefs::oldPath.key), target);
        PreferencesHelper::setString(QString::fromLatin1(Prefs::copyFileStatus.key),
                                     QStringLiteral("ok"));
        ::testing::internal::CaptureStdout();
        runTask(StorageMigration::clearStorage());
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(!QFileInfo::exists(target), c.removed);
        EXPECT_EQ(pref(Prefs::copyFileStatus), QString());
        if (c.removed) {
            EXPECT_EQ(pref(Prefs::madeStorageFolders), QString());  // forgotten with it
        } else {
            EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/theirs.txt")));
            EXPECT_EQ(pref(Prefs::madeStorageFolders), made);
            EXPECT_NE(printed.find("refusing to delete \"" + target.toStdString() +
                                   "\": the client did not make it"),
                      std::string::npos)
                << printed;
        }
    }
    EXPECT_TRUE(QFileInfo::exists(pickedParent + QStringLiteral("/keep/keep.txt")));
}

// The migration makes its target itself and records it: a finished one's next migration
// removes it as the old folder.
TEST_F(StorageMigrationTest, TheTargetIsMadeOwnerOnlyAndRecorded) {
    ProgressDialogWidget* panel = openDialog();
    ASSERT_TRUE(panel);
    const platform::StorageFolder opened =
        platform::openStorageFolder(std::filesystem::path(target.toStdU16String()), false);
    ASSERT_FALSE(opened.path.empty()) << opened.error;
    EXPECT_EQ(QFile::permissions(target) & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_EQ(pref(Prefs::madeStorageFolders), QString::fromStdString(opened.identity));
}

// A target that cannot be made through its levels (here a dangling link, which the picker's
// check of an existing folder lets pass) moves nothing.
TEST_F(StorageMigrationTest, ATargetThatCannotBeMadeKeepsTheOldFolder) {
    const QString outside = QDir(folders.documents()).filePath(QStringLiteral("gone"));
    ASSERT_TRUE(QFile::link(outside, target));
    async::fireAndForget(controller->onDataMigration(&window), QStringLiteral("test"));
    ASSERT_TRUE(pickFolder());
    ASSERT_TRUE(waitUntil([] { return ToastHelper::current() != nullptr; }));
    EXPECT_EQ(ToastHelper::current()->message(), QStringLiteral("This folder cannot be used: ") +
                                                     target +
                                                     QStringLiteral(" is refused (it is a link)"));
    EXPECT_EQ(MigrateDialog::current(), nullptr);
    EXPECT_EQ(config().storagePath(), oldFolder);
    EXPECT_EQ(controller->state().storagePath(), oldFolder);
    EXPECT_EQ(pref(Prefs::madeStorageFolders), QString());
    EXPECT_FALSE(QFileInfo::exists(outside));
    expectOldFolderIntact();
}

// A second tap right after the start, before the first tick of the monitor.
struct SecondTap {
    const char* name;
    bool onCancelLink;  // else the start button again
};

class MigrationSecondTapTest : public MigrationFixture,
                               public ::testing::WithParamInterface<SecondTap> {};

TEST_P(MigrationSecondTapTest, TheStartIsTakenOnceAndTheCopyIsFollowedFromTheTap) {
    fake.addRule({{"tool", "robocopy"}, {"hang", true}});
    ProgressDialogWidget* panel = openDialog();
    ASSERT_TRUE(panel);
    click(panel->startButton());
    EXPECT_EQ(panel->phase(), ProgressDialogWidget::copying);
    ASSERT_TRUE(waitUntil(
        [this] { return !fake.commandLines().filter(QStringLiteral("robocopy")).isEmpty(); }));
    dialogAnswers.answerNext(DialogChoice::cancel);
    if (GetParam().onCancelLink)
        click(panel->bottomLink());
    else
        panel->startButton()->click();
    TestClock::settle();
    EXPECT_EQ(dialogAnswers.lastAnswered().title,
              GetParam().onCancelLink
                  ? Translation::instance().text(QStringLiteral("settings_storage_killTitle"))
                  : QString());
    EXPECT_EQ(panel->phase(), ProgressDialogWidget::copying);
    EXPECT_FALSE(dialogClosed());
    EXPECT_EQ(fake.commandLines().filter(QStringLiteral("robocopy")).size(), 1);
    EXPECT_TRUE(QFileInfo(target).isDir());
    // Copying, not yet decided: the configuration still names the old folder.
    EXPECT_EQ(config().storagePath(), oldFolder);
}

INSTANTIATE_TEST_SUITE_P(Taps, MigrationSecondTapTest,
                         ::testing::Values(SecondTap{"StartAgain", false},
                                           SecondTap{"CancelLink", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A cancel confirmed while the dialog still shows a copy that has failed, unread by the
// dialog, or that never began: the migration is given up, the target goes and the old
// folder comes back, whatever the copy left in the target.
struct CopyEnd {
    const char* name;
    const char* status;  // what `copyFileStatus` holds when the cancel is confirmed
};

class MigrationCancelAfterTheCopyTest : public MigrationFixture,
                                        public ::testing::WithParamInterface<CopyEnd> {};

TEST_P(MigrationCancelAfterTheCopyTest, TheMoveIsGivenUp) {
    const QString status = QString::fromLatin1(GetParam().status);
    if (status.isEmpty())
        fake.removeTool(QStringLiteral("robocopy"));
    else
        fake.addRule({{"tool", "robocopy"}, {"delayMs", 3000}, {"exitCode", 8}});
    reportSixGiBIn(target);  // a failed copy keeps so large a target
    ProgressDialogWidget* panel = openDialog();
    ASSERT_TRUE(panel);
    click(panel->startButton());
    // A copy that cannot start says so at once, long before the first tick has measured.
    ASSERT_TRUE(tickUntil([panel] { return panel->phase() == ProgressDialogWidget::copying; }));
    // The failed copy ends before the next tick reads its status, and its failure has put
    // the old folder back.
    ASSERT_TRUE(waitUntil(
        [&] {
            return pref(Prefs::copyFileStatus) == status &&
                   (status.isEmpty() || controller->state().storagePath() == oldFolder);
        },
        10000));
    TestClock::settle();
    ASSERT_EQ(panel->phase(), ProgressDialogWidget::copying);
    ASSERT_TRUE(QFileInfo(target).isDir());
    dialogAnswers.answerNext(DialogChoice::confirm);
    click(panel->bottomLink());
    EXPECT_TRUE(waitUntil([] { return dialogClosed(); }));
    EXPECT_TRUE(waitUntil([this] { return !QFileInfo::exists(target); }));
    EXPECT_EQ(pref(Prefs::copyFileStatus), status);
    EXPECT_EQ(config().storagePath(), oldFolder);
    EXPECT_EQ(controller->state().storagePath(), oldFolder);
    EXPECT_FALSE(library.methods().contains(QStringLiteral("mergeConfig")));
    expectOldFolderIntact();
}

// The panel's two buttons that start a copy, each tapped twice while robocopy holds the
// copy, the dialog gone before the copy ends: one copy went, and its ending showed nothing
// (no toast, message dialog or migration dialog) on the window left. Each row on its own
// folders: a copy that ran on changes where the next one starts.
class CopyTappedTwiceTest : public MigrationFixture, public ::testing::WithParamInterface<int> {};

TEST_P(CopyTappedTwiceTest, EachCopyTappedTwiceWithTheDialogGoneRunsOnceAndShowsNothing) {
    struct Row {
        const char* name;
        // Brings the panel to the button; the copies made meanwhile are not counted.
        std::function<void(ProgressDialogWidget&)> arrange;
        QPushButton* (ProgressDialogWidget::*button)() const;
    };
    const Json heldCopy{{"tool", "robocopy"}, {"delayMs", 800}, {"continue", true}};
    const Row rows[] = {
        {"the start", [](ProgressDialogWidget&) {}, &ProgressDialogWidget::startButton},
        {"the retry after a failed copy",
         [&](ProgressDialogWidget& panel) {
             fake.addRule({{"tool", "robocopy"}, {"exitCode", 8}});
             click(panel.startButton());
             ASSERT_TRUE(
                 tickUntil([&panel] { return panel.phase() == ProgressDialogWidget::failed; }));
             fake.writeState(QStringLiteral("rules.json"), Json::array());
         },
         &ProgressDialogWidget::retryButton},
    };
    const auto copies = [&] { return fake.callsOf(QStringLiteral("robocopy")).size(); };
    const Row& row = rows[GetParam()];
    SCOPED_TRACE(row.name);
    ProgressDialogWidget* panel = openDialog();
    ASSERT_TRUE(panel);
    row.arrange(*panel);
    fake.clearCalls();
    fake.addRule(heldCopy);
    QPushButton* control = (panel->*row.button)();
    click(control);
    click(control);
    ASSERT_TRUE(waitUntil([&] { return copies() > 0; }));
    delete MigrateDialog::current();
    // The copy ends, and a while more for anything its flow might still show.
    tickUntil([] { return false; }, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(copies(), 1u);
    EXPECT_EQ(MigrateDialog::current(), nullptr);
    EXPECT_FALSE(MessageDialog::isOpen());
    EXPECT_EQ(ToastHelper::current(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Buttons, CopyTappedTwiceTest, ::testing::Values(0, 1));

INSTANTIATE_TEST_SUITE_P(Ends, MigrationCancelAfterTheCopyTest,
                         ::testing::Values(CopyEnd{"Failed", "kill"}, CopyEnd{"NeverStarted", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace migration_testing
