/*
 * Brings the settings shell, the migration dialog and the node's start dialog into chosen states
 * and saves a picture of the window for each. The fixture sets the theme, language and window
 * before a test builds its shell. The test then writes controller state, or drives the fake copy
 * tool and the clock, until the wanted state is reached, and save() grabs the window. No picture
 * is compared with a reference: a test fails when a state is not reached or a file cannot be
 * written.
 */
#include "page/setting/free_space_dialog.h"
#include "page/setting/migration_fixture.h"
#include "page/setting/set_storage_page.h"
#include "page/setting/setting_controller.h"
#include "page/setting/setting_page.h"

#include "styles/app_colors.h"
#include "styles/app_theme.h"
#include "support/navigator_host.h"

#include <QVBoxLayout>

// Pictures of the settings tabs and of the migration dialog's phases, in English and
// Chinese, in build/screenshots.
namespace migration_testing {
namespace {

class SettingScreenshots : public MigrationFixture,
                           public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        AppTheme::apply();
        MigrationFixture::SetUp();
        // Any parameter other than "zh" selects English. The locale is set before a test builds
        // its pages, so texts read during construction are already in the right language.
        const bool chinese = QString::fromLatin1(GetParam()) == QLatin1String("zh");
        Translation::instance().useLocale(chinese ? AppLocale::zhCN() : AppLocale::enUS());
        QDir().mkpath(QStringLiteral(ZELTO_SCREENSHOT_DIR));
        // The window frame the settings shell sits in.
        window.setFixedSize(1400, 788);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, AppColors::darkBackground);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
    }
    // Deleting the shell also takes it out of its parent's children, so the window does not delete
    // it a second time. A test that stopped before building a shell leaves a null pointer here,
    // which delete accepts.
    void TearDown() override {
        // The pages go before the controllers they show.
        delete shell;
        MigrationFixture::TearDown();
    }
    // The parameter ends the file name, so "storage" under "zh" gives settings_storage_zh.png and
    // the two languages do not overwrite each other. A failed assertion here leaves only this
    // function: the calling test is marked failed but goes on to its next picture.
    void save(const QString& name) {
        TestClock::settle();
        // The real wait keeps the event loop running, so pending layout and paint events are
        // handled before the grab.
        QTest::qWait(50);
        const QString path =
            QDir(QStringLiteral(ZELTO_SCREENSHOT_DIR))
                .filePath(QStringLiteral("settings_") + name + QLatin1Char('_') +
                          QString::fromLatin1(GetParam()) + QStringLiteral(".png"));
        ASSERT_TRUE(window.grab().save(path)) << path.toStdString();
    }
    SettingPage* showShell() {
        auto* layout = new QVBoxLayout(&window);
        // With 30 pixels on each side, the 1400 by 788 window leaves 1340 by 728 for the shell.
        layout->setContentsMargins(30, 30, 30, 30);
        shell = new SettingPage(SettingPage::productTabs());
        layout->addWidget(shell);
        return shell;
    }
    SettingPage* shell = nullptr;
};

TEST_P(SettingScreenshots, StorageTab) {
    // The index is set before the shell exists, so the shell opens on this tab.
    SettingController::find().onChangeIndex(0);
    showShell();
    controller->state().storageGB.set(50);
    controller->state().quotaText.set(QStringLiteral("50"));
    clock.advance(500ms);  // the first release-state poll: the node is stopped
    save(QStringLiteral("storage"));
    // The hover is set in the state rather than by a mouse move, so the picture does not depend on
    // the pointer's position.
    controller->state().hoveredCard.set(2);
    save(QStringLiteral("storage_hovered"));
}

TEST_P(SettingScreenshots, EmptyTab) {
    // Index 7 lies beyond the menu's entries, so the shell is pictured without a page or a marked
    // entry.
    SettingController::find().onChangeIndex(7);
    showShell();
    save(QStringLiteral("no_tab"));
}

TEST_P(SettingScreenshots, MigrationPhases) {
    showShell();
    // The rule has to be in place before the start button is clicked. Its delay of 2500 ms keeps
    // the copy going long enough to be pictured.
    fake.addRule({{"tool", "robocopy"}, {"delayMs", 2500}, {"continue", true}});
    ProgressDialogWidget* panel = openDialog();
    ASSERT_TRUE(panel);
    save(QStringLiteral("migration_ready"));
    click(panel->startButton());
    // Copying from the tap; the first tick brings the measured speed.
    ASSERT_TRUE(tickUntil([panel] { return panel->speedLine().contains(QStringLiteral(" M/s")); }));
    save(QStringLiteral("migration_copying"));
    ASSERT_TRUE(tickUntil([panel] { return panel->phase() == ProgressDialogWidget::finished; }));
    save(QStringLiteral("migration_finished"));
}

// A cancel confirmed once the copy had finished: the finished state says so.
TEST_P(SettingScreenshots, MigrationCancelledTooLate) {
    showShell();
    fake.addRule({{"tool", "robocopy"}, {"delayMs", 3000}, {"continue", true}});
    ProgressDialogWidget* panel = openDialog();
    ASSERT_TRUE(panel);
    click(panel->startButton());
    ASSERT_TRUE(tickUntil([panel] { return panel->phase() == ProgressDialogWidget::copying; }));
    // Success is awaited in the stored copy status and not on the panel, so the cancel below
    // surely comes after the copy has ended.
    ASSERT_TRUE(
        waitUntil([] { return pref(Prefs::copyFileStatus) == QLatin1String("ok"); }, 10000));
    // The answer is queued before the click, because the click is what raises the question.
    dialogAnswers.answerNext(DialogChoice::confirm);
    click(panel->bottomLink());
    ASSERT_TRUE(waitUntil([panel] { return panel->phase() == ProgressDialogWidget::finished; }));
    save(QStringLiteral("migration_cancel_too_late"));
}

TEST_P(SettingScreenshots, MigrationFailed) {
    showShell();
    // Robocopy exit codes below 8 count as success, so 8 is the lowest code that means a failed
    // copy.
    fake.addRule({{"tool", "robocopy"}, {"exitCode", 8}});
    ProgressDialogWidget* panel = openDialog();
    ASSERT_TRUE(panel);
    click(panel->startButton());
    ASSERT_TRUE(tickUntil([panel] { return panel->phase() == ProgressDialogWidget::failed; }));
    save(QStringLiteral("migration_failed"));
}

// An earlier version's storage folder that others can write to: the node does not start,
// and the start's dialog says what to do.
TEST_P(SettingScreenshots, StartRefusedForTheStorageFolder) {
    // The start's dialog opens over the navigator's page.
    shell = new SettingPage(SettingPage::productTabs());
    testing_support::addNavigator(window, shell);
    ASSERT_TRUE(QDir().mkpath(target));
    // Owner and group get full access and others none, which is mode 0770. The group's write bit
    // is what makes the folder writable by someone besides its owner.
    ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ReadGroup |
                                                  QFile::WriteGroup | QFile::ExeGroup));
    config().setStoragePath(target);
    // The start is not awaited, since the test must go on to picture the dialog that the start
    // opens.
    async::fireAndForget(Registry::instance().find<StorageService>()->startEarningProcess(),
                         QStringLiteral("test"));
    ASSERT_TRUE(waitUntil([] { return MessageDialog::isOpen(); }));
    clock.advance(300ms);
    save(QStringLiteral("start_refused_storage_folder"));
    // The refusal has to come before the library is asked to start the node, so the dialog alone
    // would not be enough proof.
    EXPECT_FALSE(library.methods().contains(QStringLiteral("startDaemon")));
    MessageDialog::dismiss();
    TestClock::settle();
}

TEST_P(SettingScreenshots, FreeUpDialog) {
    showShell();
    controller->state().folderSize.set(20.0);
    // The returned task is kept in a variable so that it outlives the picture. The callback is
    // empty, so nothing would be freed.
    auto asking = FreeSpaceDialog::show(shell, controller->state(), [] {});
    clock.advance(300ms);
    save(QStringLiteral("free_up"));
    MessageDialog::dismiss();
    TestClock::settle();
}

INSTANTIATE_TEST_SUITE_P(Languages, SettingScreenshots, ::testing::Values("en", "zh"));

}  // namespace
}  // namespace migration_testing
