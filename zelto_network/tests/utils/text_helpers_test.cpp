/*
 * Pins the text, number, path and time helpers to literal results, most of them in tables of rows
 * where a failing row prints its input. The rows crowd the points where a result changes form:
 * thirty characters, a half, a minute, an hour. The countdown test moves a TestClock by hand, so
 * it waits for no real time, and the mapping test counts calls to show when the work is done.
 */
#include "common/test_clock.h"
#include "utils/iterable_extension.h"
#include "utils/string_extension.h"
#include "utils/time_utils.h"
#include "widgets/emoji_text.h"

#include <QLabel>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A longer text keeps its first fifteen and last fifteen characters around six dots.
TEST(Abbreviate, ShortensOnlyTextsOfMoreThanThirtyCharacters) {
    const QString thirty = QString(15, 'a') + QString(15, 'b');
    EXPECT_EQ(abbreviate(thirty), thirty);
    EXPECT_EQ(abbreviate(""), "");
    // The x at index 15 is the only character lost; 15 + 6 + 15 gives 36, so a text of 31
    // characters comes back longer than it was.
    const QString thirtyOne = "0123456789ABCDE" + QString("x") + "fghijklmnopqrst";
    EXPECT_EQ(abbreviate(thirtyOne), "0123456789ABCDE......fghijklmnopqrst");
    EXPECT_EQ(abbreviate(thirtyOne).size(), 36);
}

TEST(ToRoundToInt, RoundsHalvesAwayFromZeroAndGivesZeroForNoNumber) {
    struct Row {
        const char* text;
        std::int64_t expected;
    };
    // Spaces around a number are accepted, but a trailing letter voids the whole text.
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it arrives as its even
    // neighbour. 1e300 is finite yet beyond 64 bits and gives 0, not the largest integer.
    const Row rows[] = {
        {"2.5", 3},   {"-2.5", -3},  {"2.4", 2},
        {"-0.4", 0},  {" 7.5 ", 8},  {"1e3", 1000},
        {"42", 42},   {"abc", 0},    {"", 0},
        {"2.5x", 0},  {"nan", 0},    {"inf", 0},
        {"1e300", 0}, {"-1e300", 0}, {"9007199254740993", 9007199254740992},
    };
    for (const Row& row : rows) EXPECT_EQ(toRoundToInt(row.text), row.expected) << row.text;
}

TEST(VariantMapText, WritesNestedMapsAndListsWhole) {
    // QVariantMap keeps its keys sorted, which fixes the order of the expected text.
    const QVariantMap info{{QStringLiteral("cpu"), QVariantMap{{QStringLiteral("cores"), 8}}},
                           {QStringLiteral("disks"), QVariantList{QStringLiteral("C"), 2}},
                           {QStringLiteral("os"), QStringLiteral("Windows")}};
    EXPECT_EQ(variantMapText(info),
              QStringLiteral("{cpu: {cores: 8}, disks: [C, 2], os: Windows}"));
}

TEST(PercentEncoded, LeavesNoSyntaxOfAnAddress) {
    EXPECT_EQ(percentEncoded(QStringLiteral("a&b=c#d/e f")),
              QStringLiteral("a%26b%3Dc%23d%2Fe%20f"));
    // Letters, digits and - _ . ~ pass unchanged.
    EXPECT_EQ(percentEncoded(QStringLiteral("node-7_x.y~")), QStringLiteral("node-7_x.y~"));
}

TEST(ConvertToWinPath, CollapsesDoubledBackslashes) {
    EXPECT_EQ(convertToWinPath(R"(C:\\Program Files\\Zelto)"), R"(C:\Program Files\Zelto)");
    // Four backslashes become two: each pair is halved once, and the result is not collapsed
    // again.
    EXPECT_EQ(convertToWinPath(R"(\\\\)"), R"(\\)");
    EXPECT_EQ(convertToWinPath(R"(C:\single\path)"), R"(C:\single\path)");
}

TEST(FormatTimeDuration, FieldsByRange) {
    struct Row {
        std::chrono::milliseconds duration;
        QStringList expected;
    };
    // From an hour up, all three fields have two digits. Below that, the leading non-zero field is
    // unpadded, as the 3 in 3min + 7s. Milliseconds are cut off, not rounded, and 25h stays 25
    // with no day field.
    const Row rows[] = {
        {3min + 7s, {"00", "3", "07"}},
        {45s, {"00", "00", "45"}},
        {2h + 5min + 9s, {"02", "05", "09"}},
        {12h, {"12", "00", "00"}},
        {0s, {"00", "00", "0"}},
        {59s + 999ms, {"00", "00", "59"}},
        {1min, {"00", "1", "00"}},
        {59min + 59s, {"00", "59", "59"}},
        {1h, {"01", "00", "00"}},
        {25h + 1min + 2s, {"25", "01", "02"}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(TimeUtils::formatTimeDuration(row.duration), row.expected)
            << row.duration.count();
    }
}

TEST(GetTimeDifferenceString, CountsDownOnTheClock) {
    TestClock clock;
    // Taken once, so the target stays 187 seconds after the start: 180 seconds on, 7 remain, and
    // after 188 it has passed and gives "ok".
    const QDateTime now = clock.now();
    EXPECT_EQ(TimeUtils::getTimeDifferenceString(now.addSecs(-1)), QStringList{"ok"});
    EXPECT_EQ(TimeUtils::getTimeDifferenceString(now.addSecs(3 * 60 + 7)),
              (QStringList{"00", "3", "07"}));
    clock.advance(3min);
    EXPECT_EQ(TimeUtils::getTimeDifferenceString(now.addSecs(3 * 60 + 7)),
              (QStringList{"00", "00", "7"}));
    clock.advance(8s);
    EXPECT_EQ(TimeUtils::getTimeDifferenceString(now.addSecs(3 * 60 + 7)), QStringList{"ok"});
}

TEST(Formatted, PadsEveryFieldButTheYearInTheMomentsOwnZone) {
    EXPECT_EQ(formatted(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))), "2026-01-02 03:04:05");
    // A fixed offset of nine hours; the expected text is the wall time there, not converted to the
    // local zone.
    const QDateTime tokyo(QDate(2026, 12, 15), QTime(23, 59, 59), QTimeZone(9 * 3600));
    EXPECT_EQ(formatted(tokyo), "2026-12-15 23:59:59");
    EXPECT_EQ(formatted(QDateTime(QDate(987, 6, 7), QTime(8, 9, 10))), "987-06-07 08:09:10");
}

TEST(ToTimeFormat, PicksTheUnitBySize) {
    struct Row {
        double seconds;
        const char* expected;
    };
    const Row rows[] = {
        {59.5, "59.50 秒"},   {0, "0.00 秒"},      {60, "1.00 分钟"},   {90, "1.50 分钟"},
        {3599, "59.98 分钟"}, {3600, "1.00 小时"}, {7200, "2.00 小时"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(toTimeFormat(row.seconds), QString::fromUtf8(row.expected)) << row.seconds;
    // Comparisons with NaN are false, so it falls below neither limit and ends in the last unit.
    EXPECT_TRUE(toTimeFormat(std::nan("")).endsWith(QString::fromUtf8(" 小时")));
}

TEST(MapIndexed, IsLazyAndCountsFromZero) {
    const std::vector<QString> items{"a", "b", "c"};
    int calls = 0;
    auto view = mapIndexed(items, [&calls](auto index, const QString& item) -> QString {
        ++calls;
        return QString::number(index) + ":" + item;
    });
    // Building the view calls nothing; the single pass below accounts for all three calls.
    EXPECT_EQ(calls, 0);
    std::vector<QString> mapped;
    for (const QString& text : view) mapped.push_back(text);
    EXPECT_EQ(mapped, (std::vector<QString>{"0:a", "1:b", "2:c"}));
    EXPECT_EQ(calls, 3);
}

TEST(ToEmojiText, UsesTheEmojiFontAtTheGivenSize) {
    // The label comes without a parent, so the unique_ptr has to delete it.
    std::unique_ptr<QLabel> plain(toEmojiText("🎉"));
    EXPECT_EQ(plain->text(), "🎉");
    EXPECT_EQ(plain->font().families().value(0), "Segoe UI Emoji");
    EXPECT_EQ(plain->font().pixelSize(), 14);
    std::unique_ptr<QLabel> large(toEmojiText("🎉", 20));
    EXPECT_EQ(large->font().pixelSize(), 20);
}

}  // namespace
