/*
 * Follows a log record through the steps that need no file: getting a logger, the root level
 * filter, the timestamp text, the JSON line and its way back, and the framed text of LogHelper.
 * LogCapture has to exist before a record is sent, since it collects records as they are logged.
 * The root level and the loaded TomlConfig are shared by the whole process, so the tests that
 * change them put them back before they check results.
 */
#include "common/test_clock.h"
#include "config/toml_config.h"
#include "support/log_capture.h"
#include "utils/log_entry.h"
#include "utils/log_helper.h"
#include "utils/logger_factory.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

// Loggers are compared by address. Asking for t3 twice must not attach its output twice, or the
// listener would get two records.
TEST(LoggerFactoryTest, OneLoggerPerNameWhoseRecordsReachAListenerOnce) {
    LogCapture capture;
    const Logger& first = LoggerFactory::createLogger(LoggerName::t3);
    const Logger& second = LoggerFactory::createLogger(LoggerName::t3);
    EXPECT_EQ(&first, &second);
    EXPECT_NE(&first, &LoggerFactory::createLogger(LoggerName::t4));

    second.info(QStringLiteral("[Probe]: once"));
    ASSERT_EQ(capture.records().size(), 1);
    EXPECT_EQ(capture.records().constFirst().loggerName, QStringLiteral("t3"));
    EXPECT_EQ(capture.records().constFirst().levelName(), QStringLiteral("INFO"));
}

TEST(LoggerFactoryTest, NameTexts) {
    EXPECT_EQ(loggerNameText(LoggerName::t3), QStringLiteral("LoggerName.t3"));
    EXPECT_EQ(loggerNameText(LoggerName::t4), QStringLiteral("LoggerName.t4"));
}

TEST(LoggerFactoryTest, RecordsBelowTheRootLevelGoNowhere) {
    LogCapture capture;
    logging::setRootLevel(LogLevel::Warning);
    const Logger& log = LoggerFactory::createLogger(LoggerName::t3);
    log.info(QStringLiteral("dropped"));
    log.warning(QStringLiteral("kept"));
    // Reset ahead of the checks, so a failed one can't leave the higher level behind for other
    // tests.
    logging::setRootLevel(LogLevel::All);
    EXPECT_EQ(capture.messages(), QStringList{QStringLiteral("kept")});
    EXPECT_EQ(capture.records().constFirst().levelName(), QStringLiteral("WARNING"));
}

// Each part is padded with zeros, 9:05:02 becoming 09:05:02.120, which makes text order equal time
// order.
TEST(LogEntryTest, TimestampHasTheSortableMillisecondForm) {
    const QDateTime time(QDate(2025, 3, 7), QTime(9, 5, 2, 120));
    EXPECT_EQ(LogEntry::timestampText(time), QStringLiteral("2025-03-07 09:05:02.120"));
}

// The prefix of "Level.WARNING" is dropped on writing, so the level read back is "WARNING" and
// differs from the entry's own. The message comes back unchanged, with its line feed escaped and
// its Chinese text left as UTF-8.
TEST(LogEntryTest, JsonLineKeepsKeyOrderAndEscapesIntoOneLine) {
    const LogEntry entry{QStringLiteral("Level.WARNING"), QStringLiteral("2025-03-07 09:05:02.120"),
                         QStringLiteral("say \"hi\"\\\nnext 中文"), QStringLiteral("t3")};
    const std::string line = entry.toJsonLine();
    EXPECT_EQ(line,
              "{\"level\":\"WARNING\",\"ts\":\"2025-03-07 09:05:02.120\","
              "\"msg\":\"say \\\"hi\\\"\\\\\\nnext 中文\",\"logger\":\"t3\"}");
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const auto back = LogEntry::fromJson(nlohmann::json::parse(line));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->msg, entry.msg);
    EXPECT_EQ(back->level, QStringLiteral("WARNING"));
}

// The rejected texts are a list, an object without a logger, a number as msg, a null level and a
// bare string. Key order and extra keys don't matter.
TEST(LogEntryTest, FromJsonNeedsFourTexts) {
    const char* rejected[] = {
        R"([1,2])",
        R"({"level":"INFO","ts":"t","msg":"m"})",
        R"({"level":"INFO","ts":"t","msg":5,"logger":"t3"})",
        R"({"level":null,"ts":"t","msg":"m","logger":"t3"})",
        R"("text")",
    };
    for (const char* text : rejected) {
        EXPECT_FALSE(LogEntry::fromJson(nlohmann::json::parse(text)).has_value()) << text;
    }
    EXPECT_TRUE(
        LogEntry::fromJson(
            nlohmann::json::parse(R"({"logger":"t4","msg":"m","ts":"t","level":"INFO","x":1})"))
            .has_value());
}

TEST(LogEntryTest, TextForm) {
    // The "%1" is there on purpose: chained QString::arg() calls would fill it with the message
    // and give "ts m".
    const LogEntry entry{QStringLiteral("INFO"), QStringLiteral("ts %1"), QStringLiteral("m"),
                         QStringLiteral("t4")};
    EXPECT_EQ(entry.toString(),
              QStringLiteral("LogEntry{level: INFO, ts: ts %1, msg: m, logger: t4}"));
}

// The head carries the time without the date, and each line of the message gets its own bar.
TEST(LogHelperTest, FramesAMessageLineByLine) {
    TestClock clock{QDateTime(QDate(2025, 3, 7), QTime(9, 5, 2, 120))};
    EXPECT_EQ(LogHelper::framed(QStringLiteral("DEBUG"), QStringLiteral("one\ntwo")),
              QStringLiteral("┌────────── DEBUG 09:05:02.120\n│ one\n│ two\n└──────────"));
}

TEST(LogHelperTest, WritesNoLogRecord) {
    TomlConfig::loadText(QStringLiteral("[BuildConfig]\nEnv = \"debug\"\n"));
    LogCapture capture;
    // Shows that the debug setting took effect, so the empty capture below isn't just the result
    // of helpers that were switched off.
    EXPECT_TRUE(LogHelper::isDebug());
    LogHelper::d(QStringLiteral("[DaemonService] state"));
    LogHelper::w(QStringLiteral("[DaemonService] failed"));
    TomlConfig::unload();
    EXPECT_TRUE(capture.records().isEmpty());
    EXPECT_FALSE(LogHelper::isDebug());
}
