/*
 * Pins the arithmetic behind the storage quota setting and behind the progress shown while storage
 * is moved. The quota tests build bounds from a folder size and the free space, then hand them to
 * the rewrite of typed text and to the check made on saving. The progress tests play the ticks by
 * hand: open() with the total in GiB and the number of entries, one sample per tick, then the
 * texts and numbers are read back. Warnings are compared as translated text, so the translations
 * are loaded before the first quota test.
 */
#include "page/setting/storage_quota.h"
#include "page/setting/migration_progress.h"

#include "common/test_clock.h"
#include "l10n/translation.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace storage_quota {
namespace {

class StorageQuotaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testing_support::runTask(Translation::instance().loadTranslations());
        Translation::instance().useLocale(AppLocale::enUS());
    }
    static QString tr(const char* key) {
        return Translation::instance().text(QString::fromLatin1(key));
    }
};

TEST_F(StorageQuotaTest, BoundsAndTheirHint) {
    struct Case {
        double folder;
        double free;
        double maximum;
        const char* hint;
    };
    // The upper bound is the folder plus the free space, the latter cut at 2048: 3.5 + 1.25 gives
    // 4.75, and 2.0 + 5000 gives 2050.
    const Case cases[] = {
        {2.0, 99, 101.0, "2.0~101.0"},      // a small folder measures 2.0
        {12.0, 0, 12.0, "12.0~12.0"},       // no free space read: the folder is both bounds
        {2.0, 5000, 2050.0, "2.0~2050.0"},  // free space above 2048 counts as 2048
        {0.0, 10, 10.0, "2~10.0"},          // the floor of 2 prints as a whole number
        {3.5, 1.25, 4.75, "3.5~4.75"},
    };
    for (const Case& c : cases) {
        const Bounds bounds = boundsFor(c.folder, c.free);
        EXPECT_DOUBLE_EQ(bounds.maxStorageSize, c.maximum) << c.hint;
        EXPECT_EQ(bounds.rangeHint(), QString::fromLatin1(c.hint));
    }
    EXPECT_EQ(numberText(12.0) + QStringLiteral(" GB"), QStringLiteral("12.0 GB"));
}

TEST_F(StorageQuotaTest, TypedValuesAreRewrittenTwoSecondsLater) {
    const Bounds bounds = boundsFor(2.0, 99);  // 2.0 ~ 101.0
    struct Case {
        const char* typed;
        std::optional<QString> text;
        std::optional<QString> warning;
    };
    // An empty optional means the field is left alone or no warning is shown. Text that is no
    // number falls back to "2" silently, while a number out of range is replaced by the bound it
    // crossed and warned about. Both bounds are themselves accepted, as "101" and "2" show.
    const Case cases[] = {
        {"", std::nullopt, std::nullopt},
        {"   ", std::nullopt, std::nullopt},
        {"50", std::nullopt, std::nullopt},
        {"abc", QStringLiteral("2"), std::nullopt},
        {"500", QStringLiteral("101.0"), tr("storage_maximum") + QStringLiteral("101.0GB")},
        {"1", QStringLiteral("2.00"), tr("storage_minimum") + QStringLiteral("2.0GB")},
        {"101", std::nullopt, std::nullopt},
        {"2", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const Rewrite rewrite = rewriteTyped(QString::fromLatin1(c.typed), bounds);
        EXPECT_EQ(rewrite.text, c.text) << c.typed;
        EXPECT_EQ(rewrite.warning, c.warning) << c.typed;
    }
}

TEST_F(StorageQuotaTest, SavingChecksTheValueAndStoresItsWholePart) {
    const Bounds bounds = boundsFor(12.0, 88);  // 12.0 ~ 100.0
    struct Case {
        const char* typed;
        std::variant<QString, double> outcome;
    };
    // The outcome holds a message when saving is refused and the number when it is accepted.
    // Surrounding spaces are tolerated, and the fraction survives this check: 99.9 comes back
    // whole and is cut to 99 by storedGB() below.
    const Case cases[] = {
        {"", tr("noDataModified")},
        {"x1", tr("msg_dialog_invalidInput")},
        {"50", tr("noDataModified")},  // already configured
        {"100.5", tr("storage_maximum") + QStringLiteral("100.0GB")},
        {"11", tr("storage_minimum") + QStringLiteral("12.0GB")},
        {" 60 ", 60.0},
        {"99.9", 99.9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkSave(QString::fromLatin1(c.typed), 50, bounds), c.outcome) << c.typed;
    EXPECT_EQ(storedGB(123.45), 123);
    EXPECT_EQ(storedGB(99.9), 99);
}

TEST(MigrationProgressTest, FirstCopyPercentIsCutAndSpeedHasTwoDecimals) {
    MigrationProgress progress;
    progress.open(10, 300);
    const double gib = MigrationProgress::kGiB;
    // 99.9 percent must read 99, not 100, while one of the 300 entries is still missing.
    progress.sampleFirstCopy(0.999 * 10 * gib, 299);
    EXPECT_EQ(progress.percent(), 99);
    EXPECT_EQ(progress.filesLeft(), 1);
    // One changed tick: the average is everything copied so far.
    EXPECT_EQ(progress.speedText(),
              QString::number(0.999 * 10 * gib / 1048576.0, 'f', 2) + QStringLiteral(" M/s"));
    // (10 GiB - 9.99 GiB) / average * 1.5 seconds, made once and then kept.
    EXPECT_EQ(progress.remainingText(), QStringLiteral("0.00 秒"));
    progress.sampleFirstCopy(0.5 * 10 * gib, 150);
    EXPECT_EQ(progress.remainingText(), QStringLiteral("0.00 秒"));
    // Once every entry is there the bar waits for the copy's report.
    progress.sampleFirstCopy(0.7 * 10 * gib, 300);
    // The last sample held 7 of 10 GiB but also all 300 entries, so the bar stays at the 50 of the
    // sample before it. finish() is what takes it to 100.
    EXPECT_EQ(progress.percent(), 50);
    EXPECT_EQ(progress.filesLeft(), 0);
    progress.finish();
    EXPECT_EQ(progress.percent(), 100);
}

TEST(MigrationProgressTest, TheEstimateWaitsForATickThatMeasuredACopy) {
    const double gib = MigrationProgress::kGiB;
    MigrationProgress first;
    first.open(2, 300);
    first.sampleFirstCopy(0, 0);  // the copy has not written anything yet
    EXPECT_EQ(first.remainingText(), QString());
    first.sampleFirstCopy(0.5 * gib, 100);
    // (2 GiB - 0.5 GiB) / (0.5 GiB a tick) * 1.5 seconds.
    EXPECT_EQ(first.remainingText(), QStringLiteral("4.50 秒"));

    MigrationProgress retry;
    retry.open(8, 100);
    retry.beginRetry(2, 100);
    retry.sampleRetry(2, 40);  // nothing gained yet
    EXPECT_EQ(retry.remainingText(), QString());
    // The gain is counted from the retry's base of 2 GiB, so 4 GiB present means 2 GiB in this
    // tick. Three more such ticks are needed, and a retry's tick counts as one second where a
    // first copy's counts as 1.5.
    retry.sampleRetry(4, 60);
    // (8 GiB - 2 GiB) / (2 GiB a tick).
    EXPECT_EQ(retry.remainingText(), QStringLiteral("3.00 秒"));
}

TEST(MigrationProgressTest, ARetryMovesInWholeGibibytesFromWhereItStood) {
    MigrationProgress progress;
    progress.open(8, 100);
    progress.sampleFirstCopy(2 * MigrationProgress::kGiB, 40);
    ASSERT_EQ(progress.percent(), 25);
    // The base of 2 GiB affects speed, not percent: 4 of 8 GiB present is 50 percent, while the 2
    // GiB gained give 2048 M/s.
    progress.beginRetry(2, 100);
    progress.sampleRetry(4, 60);  // 2 GiB gained
    EXPECT_EQ(progress.percent(), 50);
    EXPECT_EQ(progress.speedText(), QStringLiteral("2048.00 M/s"));
    // The estimate is made once per dialog: the first copy's stays.
    EXPECT_EQ(progress.remainingText(), QStringLiteral("4.50 秒"));
    // A target below the base must not yield a negative speed, so the speed stops at zero. The
    // percent still follows what is there: 1 of 8 GiB is 12.5, cut to 12.
    progress.sampleRetry(1, 10);  // the target shrank below the base
    EXPECT_EQ(progress.percent(), 12);
    EXPECT_EQ(progress.speedText(), QStringLiteral("0.00 M/s"));
    // More data than the total, 20 of 8 GiB, is capped at 100 percent.
    progress.sampleRetry(20, 100);
    EXPECT_EQ(progress.percent(), 100);
}

}  // namespace
}  // namespace storage_quota
