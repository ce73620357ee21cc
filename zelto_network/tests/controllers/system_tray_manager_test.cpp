/*
 * Runs a SystemTrayManager against a plain QWidget and checks its entries, tooltip, context menu
 * and reactions to clicks. The fixture loads the translations, fills the registry with a
 * LocaleController and a fake app controller, fixes the language to en_US and only then builds the
 * tray. Tests reach the menu through items() or through the QMenu, where the position decides the
 * entry: 0 version, 1 show, 2 update check, 3 exit. TestClock moves pending work forward, so steps
 * that answer later need settle() or advance() before their result is checked.
 */
#include "controllers/system_tray_manager.h"

#include "common/test_clock.h"
#include "controllers/locale_controller.h"
#include "l10n/fake_choice_store.h"
#include "l10n/translation.h"
#include "services/main_loop_fakes.h"
#include "support/run_task.h"
#include "utils/registry.h"

#include <QMenu>

#include <gtest/gtest.h>

namespace {

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        Registry::instance().clear();
        ASSERT_TRUE(testing_support::runTask(Translation::instance().loadTranslations()).isEmpty());
        locale = &Registry::instance().put(
            std::make_unique<LocaleController>(std::make_shared<FakeChoiceStore>()));
        auto fake = std::make_unique<FakeAppController>();
        // The raw pointer is taken before the move, since the registry owns the fake afterwards;
        // it can be used until the registry is cleared.
        app = fake.get();
        Registry::instance().put<AppControllerPort>(std::move(fake));
        // The controller's start-up read of the stored choice has to finish first, because a read
        // that ends later would replace the language chosen on the next line.
        TestClock::settle();
        testing_support::runTask(locale->changeLocale(QStringLiteral("en"), QStringLiteral("US")));
        tray = std::make_unique<SystemTrayManager>(&window, [this] { ++exits; });
        tray->initSystemTray();
    }
    void TearDown() override {
        // The tray goes first, while the registered controllers still exist.
        tray.reset();
        Registry::instance().clear();
    }
    QStringList labels() const {
        QStringList shown;
        for (const TrayMenuItem& item : tray->items()) shown << item.label;
        return shown;
    }
    // An unknown key throws, as a reference return has no value for "not found"; GoogleTest
    // reports the exception as a failure of the running test.
    const TrayMenuItem& item(const char* key) const {
        for (const TrayMenuItem& entry : tray->items()) {
            if (entry.key == QLatin1String(key)) return entry;
        }
        throw std::runtime_error(key);
    }

    TestClock clock;
    // Declared before tray, so it is destroyed after the manager that was given its address.
    QWidget window;
    LocaleController* locale = nullptr;
    FakeAppController* app = nullptr;
    std::unique_ptr<SystemTrayManager> tray;
    int exits = 0;
};

TEST_F(TrayTest, FourEntriesWithTheVersionLineDisabled) {
    // Fatal on a mismatch, because the checks below index entries 0 to 3.
    ASSERT_EQ(tray->items().size(), 4);
    EXPECT_EQ(labels(), (QStringList{l10n::text(QStringLiteral("ver")) + QStringLiteral(" V2.3.4"),
                                     l10n::text(QStringLiteral("show")),
                                     l10n::text(QStringLiteral("checkUpdate")),
                                     l10n::text(QStringLiteral("exit"))}));
    EXPECT_FALSE(tray->items()[0].enabled);
    EXPECT_TRUE(tray->items()[1].enabled && tray->items()[2].enabled && tray->items()[3].enabled);
    EXPECT_EQ(tray->toolTip(), l10n::text(QStringLiteral("appTitle")));
    ASSERT_NE(tray->menu(), nullptr);
    EXPECT_EQ(tray->menu()->actions().size(), 4);
    EXPECT_FALSE(tray->menu()->actions()[0]->isEnabled());
}

TEST_F(TrayTest, ALanguageChangeRebuildsEveryLabelAndTheTooltip) {
    // Taken as copies before the switch, so the later comparison has the old texts to differ from.
    const QStringList english = labels();
    ::testing::internal::CaptureStdout();
    testing_support::runTask(locale->changeLocale(QStringLiteral("zh"), QStringLiteral("CN")));
    TestClock::settle();
    // The tray's console lines go to standard output, as every other console line does.
    EXPECT_TRUE(QString::fromStdString(::testing::internal::GetCapturedStdout())
                    .split(QLatin1Char('\n'))
                    .contains(QStringLiteral("监听语言变化:") + locale->currentLocale().key()));
    const QStringList chinese = labels();
    for (int i = 0; i < 4; ++i) EXPECT_NE(english[i], chinese[i]) << i;
    EXPECT_EQ(chinese[1], l10n::text(QStringLiteral("show")));
    EXPECT_EQ(tray->toolTip(), l10n::text(QStringLiteral("appTitle")));
    EXPECT_EQ(tray->menu()->actions()[3]->text(), l10n::text(QStringLiteral("exit")));
    // After the rebuild the icon must still point at the menu the manager reports, or a right
    // click would show a stale one.
    EXPECT_EQ(tray->trayIcon()->contextMenu(), tray->menu());
}

TEST_F(TrayTest, TheMenuIsTheIconsContextMenu) {
    // The platform shows it on a right click; a right click opens nothing by hand.
    EXPECT_EQ(tray->trayIcon()->contextMenu(), tray->menu());
    tray->handleActivation(QSystemTrayIcon::Context);
    EXPECT_FALSE(tray->menu()->isVisible());
}

TEST_F(TrayTest, ALeftClickShowsTheHiddenWindow) {
    window.hide();
    tray->handleActivation(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window.isVisible());
    // Hidden again, so the menu entry has to show the window by itself and can't pass on the
    // click's result.
    window.hide();
    item("show").action();
    EXPECT_TRUE(window.isVisible());
}

TEST_F(TrayTest, CheckUpdateAsksWithoutTheThrottleAndPrintsAFailure) {
    tray->menu()->actions()[2]->trigger();
    TestClock::settle();
    // One recorded value means one check, and false is the argument it was made with.
    EXPECT_EQ(app->checks, QList<bool>{false});
    app->failure = QStringLiteral("no network");
    ::testing::internal::CaptureStdout();
    tray->menu()->actions()[2]->trigger();
    TestClock::settle();
    EXPECT_EQ(QString::fromStdString(::testing::internal::GetCapturedStdout()),
              QStringLiteral("checkUpdate: no network\n"));
}

// The check runs once at a time: a second tap while it waits asks nothing more.
TEST_F(TrayTest, CheckUpdateTappedTwiceWhileItWaitsAsksOnce) {
    // The first trigger leaves a check waiting for 2 seconds, so the second adds nothing and the
    // count stays 1. Once the clock has moved 2 seconds the third trigger starts a new check,
    // which makes 2.
    app->answerAfter = std::chrono::seconds(2);
    tray->menu()->actions()[2]->trigger();
    tray->menu()->actions()[2]->trigger();
    EXPECT_EQ(app->checks.size(), 1);
    clock.advance(std::chrono::seconds(2));
    tray->menu()->actions()[2]->trigger();
    EXPECT_EQ(app->checks.size(), 2);
    // Lets the last check finish before the fixture is torn down.
    clock.advance(std::chrono::seconds(2));
}

// Exit runs once, from a hidden window too: the window comes to the front for the
// sequence's overlay, and the entry stays unavailable, in a rebuilt menu as well.
TEST_F(TrayTest, ExitRunsTheExitSequenceOnceWithTheWindowShown) {
    for (const bool shownFirst : {true, false}) {
        SCOPED_TRACE(shownFirst ? "window shown" : "window hidden");
        exits = 0;
        // A new manager for each round, because the exit entry works once per manager and stays
        // disabled afterwards.
        tray = std::make_unique<SystemTrayManager>(&window, [this] { ++exits; });
        tray->initSystemTray();
        window.setVisible(shownFirst);
        tray->menu()->actions()[3]->trigger();
        tray->menu()->actions()[3]->trigger();
        EXPECT_EQ(exits, 1);
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(tray->menu()->actions()[3]->isEnabled());
        // Rebuilds the menu; the action is fetched again below because a rebuild may replace the
        // old one.
        tray->updateSystemTray();
        EXPECT_FALSE(tray->menu()->actions()[3]->isEnabled());
        tray->menu()->actions()[3]->trigger();
        EXPECT_EQ(exits, 1);
    }
}

}  // namespace
