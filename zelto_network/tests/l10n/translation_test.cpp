/*
 * Checks the translation texts in two ways. The first tests load the product's tables once and
 * compare English with Chinese: same keys, no blank texts, matching placeholder marks. The later
 * ones cover lookup order and parsing, mostly on small tables and JSON written in the test, so
 * they don't depend on the product's wording. The loaded tables and the active locale live in the
 * shared Translation instance, so a test that needs a certain language sets it first.
 */
#include "l10n/translation.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

namespace {

const Translation::Tables& productTables() {
    // The static runs the load once per process, whichever test comes first. A load error is
    // therefore reported in that test alone, and later ones work with whatever tables are there.
    static const bool loaded = [] {
        const QString error = testing_support::runTask(Translation::instance().loadTranslations());
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return true;
    }();
    (void)loaded;
    return Translation::instance().tables();
}

const Translation::Table& english() {
    // The static copy gives repeated calls the same object. The loops below take cbegin() and
    // cend() from separate calls, and these must belong to one container.
    static const Translation::Table table = productTables().value(QStringLiteral("en_US"));
    return table;
}
const Translation::Table& chinese() {
    static const Translation::Table table = productTables().value(QStringLiteral("zh_CN"));
    return table;
}

QSet<QString> keysOf(const Translation::Table& table) {
    QSet<QString> keys;
    for (auto it = table.cbegin(); it != table.cend(); ++it) keys.insert(it.key());
    return keys;
}

TEST(TranslationTables, BothLanguagesHoldTheSameKeys) {
    // Two empty tables would have equal key sets, so an empty English table stops the test here.
    ASSERT_FALSE(english().isEmpty());
    const QSet<QString> en = keysOf(english());
    const QSet<QString> zh = keysOf(chinese());
    // The difference is taken in both directions, and every missing key is reported by its name
    // and the file that lacks it.
    for (const QString& key : en - zh) ADD_FAILURE() << "missing in zh.json: " << key.toStdString();
    for (const QString& key : zh - en) ADD_FAILURE() << "missing in en.json: " << key.toStdString();
}

// The node kinds' names are keys too (the income chart's kind buttons, the device
// information's rows): each table holds them, so no screen falls back to the bare key.
TEST(TranslationTables, BothTablesNameTheNodeKinds) {
    for (const char* key : {"ZSS", "PCDN", "ZSS ID", "PCDN ID"}) {
        EXPECT_TRUE(english().contains(QString::fromLatin1(key))) << key;
        EXPECT_TRUE(chinese().contains(QString::fromLatin1(key))) << key;
    }
}

// Texts may start or end with a blank where the caller appends a value.
TEST(TranslationTables, EveryTextHasContent) {
    for (const auto* table : {&english(), &chinese()}) {
        for (auto it = table->cbegin(); it != table->cend(); ++it) {
            // Trimming applies to the check only: "Version " passes, while a text of blanks alone
            // fails.
            EXPECT_FALSE(it->trimmed().isEmpty()) << it.key().toStdString();
        }
    }
}

// The callers replace these marks with values; a translation must keep each of them.
TEST(TranslationTables, PlaceholderMarksMatchBetweenLanguages) {
    // The four marks are counted as one total per text, so a text with "@@" counts two for it. A
    // key missing from the Chinese table yields an empty text with a count of 0.
    static const QRegularExpression marks(QStringLiteral("[*#@&]"));
    for (auto it = english().cbegin(); it != english().cend(); ++it) {
        const QString zh = chinese().value(it.key());
        EXPECT_EQ(it->count(marks), zh.count(marks)) << it.key().toStdString();
    }
}

TEST(TranslationTables, PlaceholdersTheCallersReplace) {
    // Blanks inside a mark belong to it, so " * " has to appear with a space on both sides. A text
    // with two marks has one row for each.
    const struct {
        const char* key;
        const char* mark;
    } cases[] = {
        {"settings_storage_remaining_space", "*"},
        {"settings_storage_max_free_space", "*"},
        {"settings_storage_zelto_used_space", " * "},
        {"settings_storage_migration_copy_fileDes4", "#"},
        {"task_pcdn_tip6", "@"},
        {"pcdn_run_copying_tip", "@"},
        {"pcdn_run_copying_tip", "&"},
        {"run_vpn_tip8", "@@"},
    };
    for (const auto& c : cases) {
        for (const auto* table : {&english(), &chinese()}) {
            const QString text = table->value(QString::fromLatin1(c.key));
            // QString::count includes overlapping matches, so "@@@" would count "@@" twice and
            // fail, just as a missing mark does.
            EXPECT_EQ(text.count(QString::fromLatin1(c.mark)), 1)
                << c.key << ": " << text.toStdString();
        }
    }
}

TEST(TranslationLookup, FallsBackBySameLanguageThenEnglishThenKey) {
    const Translation::Tables tables{
        {QStringLiteral("en_US"), {{"both", "Both"}, {"enOnly", "English only"}}},
        {QStringLiteral("zh_CN"), {{"both", "两者"}, {"zhOnly", "仅中文"}}},
    };
    // The exact locale is tried first, then another table of the same language, then English, then
    // the key itself. zh_TW has no table, so "both" comes from zh_CN and "enOnly" from English.
    // English never falls back to Chinese, which is why "zhOnly" shows as its key under en_US.
    const struct {
        AppLocale locale;
        const char* key;
        const char* expected;
    } cases[] = {
        {AppLocale::zhCN(), "both", "两者"},
        {AppLocale::zhCN(), "enOnly", "English only"},
        {AppLocale::zhCN(), "unknown_key", "unknown_key"},
        {AppLocale::enUS(), "both", "Both"},
        {AppLocale::enUS(), "zhOnly", "zhOnly"},
        {AppLocale(QStringLiteral("zh"), QStringLiteral("TW")), "both", "两者"},
        {AppLocale(QStringLiteral("zh"), QStringLiteral("TW")), "enOnly", "English only"},
        {AppLocale(QStringLiteral("fr"), QStringLiteral("FR")), "both", "Both"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Translation::lookup(tables, c.locale, QString::fromUtf8(c.key)),
                  QString::fromUtf8(c.expected))
            << c.locale.key().toStdString() << " " << c.key;
    }
}

TEST(TranslationLookup, WithoutTablesEveryKeyShowsAsItself) {
    EXPECT_EQ(Translation::lookup({}, AppLocale::zhCN(), QStringLiteral("appTitle")),
              QStringLiteral("appTitle"));
}

TEST(TranslationLookup, ProductTextFollowsTheActiveLocale) {
    // Called for its side effect: the tables must be loaded before l10n::text() can find anything
    // but the key.
    productTables();
    Translation::instance().useLocale(AppLocale::enUS());
    EXPECT_EQ(l10n::text(QStringLiteral("exit")), english().value(QStringLiteral("exit")));
    Translation::instance().useLocale(AppLocale::zhCN());
    EXPECT_EQ(l10n::text(QStringLiteral("exit")), chinese().value(QStringLiteral("exit")));
    // If both tables had the same text, the two checks above would pass without the locale having
    // any effect.
    EXPECT_NE(english().value(QStringLiteral("exit")), chinese().value(QStringLiteral("exit")));
}

TEST(TranslationParse, ValuesThatAreNoTextBecomeTheirTextForm) {
    QString error;
    const auto table = Translation::parseTable(R"({"n": 3, "b": true, "s": "text"})", &error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(table.value(QStringLiteral("n")), QStringLiteral("3"));
    EXPECT_EQ(table.value(QStringLiteral("b")), QStringLiteral("true"));
    EXPECT_EQ(table.value(QStringLiteral("s")), QStringLiteral("text"));
}

TEST(TranslationParse, MalformedOrNonObjectFilesFail) {
    // A truncated object, an array, empty input and a bare string: the second and fourth are valid
    // JSON but not an object, and they have to fail as well.
    for (const char* json : {"{\"a\": ", "[\"a\"]", "", "\"text\""}) {
        // Declared inside the loop, so a message from an earlier input can't satisfy the check for
        // a later one.
        QString error;
        Translation::parseTable(json, &error);
        EXPECT_FALSE(error.isEmpty()) << json;
    }
}

}  // namespace
