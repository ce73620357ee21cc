/*
 * Checks LocaleController together with PreferencesHelper, the store it uses when none is passed
 * in. A test opens the store, creates a controller and lets the event loop deliver the restored
 * choice before looking at the locale. Closing and reopening the store stands for a restart of the
 * program, so a choice that survives it must have come from the file.
 */
#include "controllers/locale_controller.h"
#include "fake_choice_store.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/temp_folders.h"
#include "utils/preferences_helper.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace {

// The product's choice store: the preference store opened at start-up.
class LocaleWithPreferences : public ::testing::Test {
protected:
    void open() {
        const Result<> opened = PreferencesHelper::init();
        // ASSERT_TRUE returns from open() only, so the calling test continues after a failed open,
        // with the failure recorded.
        ASSERT_TRUE(opened) << opened.error().message.toStdString();
    }
    // The next start: the store is read from its file again.
    void restart() {
        PreferencesHelper::close();
        open();
    }
    // One pass over the pending events is enough here, as these reads have no timer delay like the
    // fake store's.
    static void settle() { QCoreApplication::processEvents(); }

    TempFolders temp;
};

TEST_F(LocaleWithPreferences, NoStoredChoiceComesUpInEnglish) {
    open();
    LocaleController controller;
    settle();
    EXPECT_EQ(controller.currentLocale(), AppLocale::enUS());
    EXPECT_EQ(controller.locale(), 0);
}

TEST_F(LocaleWithPreferences, AStoredChineseChoiceIsRestoredAtTheNextStart) {
    open();
    ASSERT_TRUE(PreferencesHelper::setString(QStringLiteral("langCode"), QStringLiteral("zh")));
    ASSERT_TRUE(PreferencesHelper::setString(QStringLiteral("countryCode"), QStringLiteral("CN")));
    restart();
    LocaleController controller;
    settle();
    EXPECT_TRUE(controller.isChineseLocale());
    EXPECT_EQ(controller.currentLocale(), AppLocale::zhCN());
}

TEST_F(LocaleWithPreferences, EachTapOnTheLanguageEntryIsStored) {
    open();
    {
        // The inner scope destroys the controller before restart() closes the store. With nothing
        // stored it starts in English, so the first tap stores zh_CN and the second goes back to
        // en_US.
        LocaleController controller;
        settle();
        controller.langEntryClick();
        settle();
        EXPECT_EQ(PreferencesHelper::getString(QStringLiteral("langCode")), QStringLiteral("zh"));
        EXPECT_EQ(PreferencesHelper::getString(QStringLiteral("countryCode")),
                  QStringLiteral("CN"));
        controller.langEntryClick();
        settle();
    }
    restart();
    LocaleController nextStart;
    settle();
    EXPECT_EQ(nextStart.currentLocale(), AppLocale::enUS());
}

TEST_F(LocaleWithPreferences, AnUnreadableStoreFallsBackToEnglishAndSaysSo) {
    // Created before the controller, so the message logged during its start is captured.
    LogCapture log;
    LocaleController controller;  // the store was never opened
    settle();
    EXPECT_EQ(controller.currentLocale(), AppLocale::enUS());
    EXPECT_TRUE(log.messages(QStringLiteral("t3"))
                    .contains(QStringLiteral(
                        "[LocaleController][Locale] Fallback to default locale: en-US")));
}

}  // namespace
