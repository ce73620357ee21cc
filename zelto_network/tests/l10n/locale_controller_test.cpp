/*
 * Checks how LocaleController restores, changes and stores the language, using FakeChoiceStore in
 * place of a real store. A controller begins reading the stored choice when it is constructed, so
 * the tests call settle() before relying on its locale, except where the pending read is itself
 * the subject. Changes also reach the process-wide Translation instance, whose active locale
 * carries over from one test to the next. Results are read from currentLocale, the localeChanged
 * signal and the store's list of writes.
 */
#include "controllers/locale_controller.h"
#include "fake_choice_store.h"
#include "l10n/translation.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotimer.h>

namespace {

using testing_support::runTask;

// Lets started tasks that wait on timers finish.
void settle(int ms = 30) {
    // The wait is passed as a parameter, which the coroutine copies into its own frame, while a
    // capture would live only as long as the lambda object. The default of 30 ms leaves room for
    // the read delays of 1 and 5 ms used below.
    runTask([](int wait) -> QCoro::Task<> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(wait));
    }(ms));
}

// Fills values directly and not through write(), so the list of writes starts empty and later
// holds only what a controller stored.
std::shared_ptr<FakeChoiceStore> storeWith(
    std::initializer_list<std::pair<const char*, const char*>> values) {
    auto store = std::make_shared<FakeChoiceStore>();
    for (const auto& [k, v] : values)
        store->values.insert(QString::fromLatin1(k), QString::fromLatin1(v));
    return store;
}

// Without a controller the language the texts are shown in answers.
TEST(LocaleController, IsChineseAsksTheControllerElseTheShownTexts) {
    struct Row {
        std::optional<AppLocale> controller;  // none: no controller
        AppLocale shown;
        bool chinese;
    };
    // A controller's locale wins over the shown one: with zh_CN in the controller and en_US shown
    // the answer is true. The shown locale decides only in the first two rows, which have no
    // controller.
    const Row rows[] = {
        {std::nullopt, AppLocale::zhCN(), true},
        {std::nullopt, AppLocale::enUS(), false},
        {AppLocale::zhCN(), AppLocale::enUS(), true},
        {AppLocale::enUS(), AppLocale::zhCN(), false},
    };
    for (const Row& row : rows) {
        std::unique_ptr<LocaleController> controller;
        if (row.controller) {
            controller = std::make_unique<LocaleController>(storeWith({}));
            // Without this the start-up read of the empty store could still arrive and replace the
            // locale set next.
            settle();
            controller->currentLocale.set(*row.controller);
        }
        // Set after the controller has started, since restoring a choice changes the active locale
        // too.
        Translation::instance().useLocale(row.shown);
        EXPECT_EQ(LocaleController::isChinese(controller.get()), row.chinese);
    }
    // Puts the shared instance back to English for the tests that follow.
    Translation::instance().useLocale(AppLocale::enUS());
}

TEST(LocaleController, RestoresTheStoredChoiceAtStart) {
    // A missing part takes its own default, so a stored "zh" without a country becomes zh_US. A
    // failed read gives en_US even though zh_CN is stored.
    const struct {
        std::initializer_list<std::pair<const char*, const char*>> stored;
        bool failReads;
        AppLocale expected;
    } cases[] = {
        {{}, false, AppLocale::enUS()},
        {{{"langCode", "zh"}, {"countryCode", "CN"}}, false, AppLocale::zhCN()},
        {{{"langCode", "en"}, {"countryCode", "US"}}, false, AppLocale::enUS()},
        {{{"langCode", "zh"}}, false, AppLocale(QStringLiteral("zh"), QStringLiteral("US"))},
        {{{"langCode", "zh"}, {"countryCode", "CN"}}, true, AppLocale::enUS()},
    };
    for (const auto& c : cases) {
        auto store = storeWith(c.stored);
        store->failReads = c.failReads;
        // The delay keeps the read pending, which makes the initial zh_CN visible before the
        // restored value replaces it.
        store->readDelayMs = 1;
        LocaleController controller(store);
        EXPECT_EQ(controller.currentLocale(), AppLocale::zhCN());
        settle();
        EXPECT_EQ(controller.currentLocale(), c.expected) << c.expected.key().toStdString();
        EXPECT_EQ(Translation::instance().activeLocale(), c.expected);
        // Restoring only reads; the choice is not written back.
        EXPECT_TRUE(store->writes.isEmpty());
    }
}

TEST(LocaleController, LanguageEntryTogglesAndStoresEachTime) {
    auto store = storeWith({{"langCode", "zh"}, {"countryCode", "CN"}});
    LocaleController controller(store);
    settle();
    ASSERT_TRUE(controller.isChineseLocale());

    controller.langEntryClick();
    settle();
    EXPECT_EQ(controller.currentLocale(), AppLocale::enUS());
    controller.langEntryClick();
    settle();
    EXPECT_EQ(controller.currentLocale(), AppLocale::zhCN());

    // Each tap writes the language and then the country, so two taps give four writes in this
    // order.
    const QList<QPair<QString, QString>> expected{
        {"langCode", "en"}, {"countryCode", "US"}, {"langCode", "zh"}, {"countryCode", "CN"}};
    EXPECT_EQ(store->writes, expected);

    LocaleController nextStart(store);
    settle();
    EXPECT_TRUE(nextStart.isChineseLocale());
}

TEST(LocaleController, LocaleChangedFiresOncePerRealChange) {
    auto store = storeWith({{"langCode", "en"}, {"countryCode", "US"}});
    LocaleController controller(store);
    settle();
    // The spies are attached after the restore, so they count only the calls below. Of those
    // three, the first repeats en_US and the last repeats zh_CN, which leaves one real change.
    QSignalSpy spy(&controller, &LocaleController::localeChanged);
    QSignalSpy observed(&controller.currentLocale, &ObservableBase::changed);

    runTask(controller.changeLocale(QStringLiteral("en"), QStringLiteral("US")));
    EXPECT_EQ(spy.count(), 0);
    runTask(controller.changeLocale(QStringLiteral("zh"), QStringLiteral("CN")));
    runTask(controller.changeLocale(QStringLiteral("zh"), QStringLiteral("CN")));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(observed.count(), 1);
}

TEST(LocaleController, LocaleNumberAndChineseTest) {
    // The number is 0 for en_US alone, and even en_GB gives 1. The Chinese test looks at the
    // language only, so zh_TW counts as Chinese.
    const struct {
        const char* language;
        const char* country;
        int number;
        bool chinese;
    } cases[] = {
        {"en", "US", 0, false}, {"zh", "CN", 1, true},  {"zh", "TW", 1, true},
        {"en", "GB", 1, false}, {"fr", "FR", 1, false},
    };
    LocaleController controller(storeWith({}));
    settle();
    for (const auto& c : cases) {
        runTask(controller.changeLocale(QString::fromLatin1(c.language),
                                        QString::fromLatin1(c.country)));
        EXPECT_EQ(controller.locale(), c.number) << c.language << "_" << c.country;
        EXPECT_EQ(controller.isChineseLocale(), c.chinese) << c.language << "_" << c.country;
    }
}

TEST(LocaleController, DeprecatedLanguageCodesAreReplaced) {
    EXPECT_EQ(AppLocale(QStringLiteral("iw"), QStringLiteral("IL")).key(), QStringLiteral("he_IL"));
    // With no country the key is the bare language, without an underscore.
    EXPECT_EQ(AppLocale(QStringLiteral("in"), QString()).key(), QStringLiteral("id"));
    EXPECT_EQ(AppLocale::zhCN().key(), QStringLiteral("zh_CN"));
}

// A change made while the stored choice is still being read is overtaken by it.
TEST(LocaleController, TheLaterPresetWins) {
    auto store = storeWith({});
    // The fake fixes its answer when a read starts and delivers it 5 ms later. The store was empty
    // then, so the English default arrives after the change to zh_CN and replaces it.
    store->readDelayMs = 5;
    LocaleController controller(store);
    runTask(controller.changeLocale(QStringLiteral("zh"), QStringLiteral("CN")));
    EXPECT_TRUE(controller.isChineseLocale());
    settle();
    EXPECT_EQ(controller.currentLocale(), AppLocale::enUS());
}

}  // namespace
