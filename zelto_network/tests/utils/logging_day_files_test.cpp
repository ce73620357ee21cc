/*
 * Sends records through the two component loggers and reads the resulting day files back from
 * disk. A record goes from a Logger, or straight from LogService::log, to a file in the logs
 * folder named after a kind and the clock's current date: t3 writes to storage files, t4 to server
 * files. Each test has its own folders and its own settable clock, while one LogService object
 * serves the whole process. The later cases take the logs folder or a file away and check that
 * only the affected record is lost.
 */
#include "common/test_clock.h"
#include "support/log_capture.h"
#include "support/temp_folders.h"
#include "utils/async.h"
#include "utils/log_service.h"
#include "utils/logger_factory.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// A file that can't be opened gives an empty list, the same as an empty file. The line feed that
// ends the last record leaves an empty last piece after the split, so "a\n" counts as one line.
// Only that one piece is dropped: a stray blank line would still show up in the counts.
QStringList linesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.constLast().isEmpty()) lines.removeLast();
    return lines;
}

class DayFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Built once per process and kept beyond the fixture, while init() runs again on the same
        // object before each test.
        static LogService service;
        service.init();
    }

    QString logs() const { return QDir(folders.appSupport()).filePath(QStringLiteral("logs")); }
    QString dayFile(const char* name) const {
        return QDir(logs()).filePath(QString::fromLatin1(name));
    }

    // Members are built before SetUp() runs, so the folders and the clock are in place when init()
    // is called.
    TempFolders folders;
    TestClock clock{QDateTime(QDate(2025, 3, 7), QTime(9, 5, 2, 120))};
    const Logger& t3 = LoggerFactory::createLogger(LoggerName::t3);
    const Logger& t4 = LoggerFactory::createLogger(LoggerName::t4);
};

// The whole line is compared, so the key order level, ts, msg, logger is pinned along with the
// routing.
TEST_F(DayFilesTest, ComponentLinesGoToStorageAndHttpLinesToServer) {
    t3.info(QStringLiteral("[MinerBridge]: tick"));
    t4.info(QStringLiteral("[HttpClient]: GET"));

    EXPECT_EQ(
        linesOf(dayFile("storage-2025-03-07.log")),
        QStringList{QStringLiteral(
            R"({"level":"INFO","ts":"2025-03-07 09:05:02.120","msg":"[MinerBridge]: tick","logger":"t3"})")});
    EXPECT_EQ(
        linesOf(dayFile("server-2025-03-07.log")),
        QStringList{QStringLiteral(
            R"({"level":"INFO","ts":"2025-03-07 09:05:02.120","msg":"[HttpClient]: GET","logger":"t4"})")});
}

TEST_F(DayFilesTest, WarningsCarryTheirLevel) {
    t3.warning(QStringLiteral("[Agent Plugin Error] : gone"));
    // value(0) gives an empty string if nothing was written; parsing that throws and so fails the
    // test.
    const auto line =
        nlohmann::json::parse(linesOf(dayFile("storage-2025-03-07.log")).value(0).toStdString());
    EXPECT_EQ(line["level"], "WARNING");
}

// The file is chosen by the clock at the time of writing, not by the record's own timestamp.
TEST_F(DayFilesTest, LinesAfterMidnightGoToTheNewDaysFile) {
    clock.setNow(QDateTime(QDate(2025, 3, 7), QTime(23, 59, 59, 999)));
    t3.info(QStringLiteral("before"));
    // Built by hand so that it can be stamped at 23:59:59.999 and written after the clock has
    // moved 1 ms on to 8 March.
    const LogEntry late{QStringLiteral("INFO"), LogEntry::timestampText(clock.now()),
                        QStringLiteral("late"), QStringLiteral("t3")};
    clock.advance(1ms);
    LogService::log(late);
    t3.info(QStringLiteral("after"));

    EXPECT_EQ(linesOf(dayFile("storage-2025-03-07.log")).size(), 1);
    const QStringList newDay = linesOf(dayFile("storage-2025-03-08.log"));
    // Must stop here on a wrong count, because newDay[0] is read next.
    ASSERT_EQ(newDay.size(), 2);
    const auto first = nlohmann::json::parse(newDay[0].toStdString());
    EXPECT_EQ(first["msg"], "late");
    EXPECT_EQ(first["ts"], "2025-03-07 23:59:59.999");
}

TEST_F(DayFilesTest, AwkwardMessagesStayOneLineOfJson) {
    // Written raw, the \r\n would split the record in two and the quote would end the JSON text
    // early.
    const QString message = QStringLiteral("quote \" backslash \\ break\r\n tab\t 节点");
    t3.info(message);
    const QStringList lines = linesOf(dayFile("storage-2025-03-07.log"));
    ASSERT_EQ(lines.size(), 1);
    const auto json = nlohmann::json::parse(lines[0].toStdString());
    EXPECT_EQ(QString::fromStdString(json["msg"].get<std::string>()), message);
}

TEST_F(DayFilesTest, SecretsAreMaskedBeforeTheyAreWritten) {
    t4.info(QStringLiteral(R"([HttpClient]: body {"account":"a","verify_code":"123456"})"));
    // An empty line would also pass the first check, so the second one proves that the record was
    // written, with its value masked.
    const QString line = linesOf(dayFile("server-2025-03-07.log")).value(0);
    EXPECT_FALSE(line.contains(QStringLiteral("123456")));
    EXPECT_TRUE(line.contains(QStringLiteral("******")));
}

// "one" disappears with the folder, so the single line left is "two", written after the logger
// made the folder again.
TEST_F(DayFilesTest, ALogsFolderDeletedWhileRunningIsMadeAgain) {
    t3.info(QStringLiteral("one"));
    ASSERT_TRUE(QDir(logs()).removeRecursively());
    t3.info(QStringLiteral("two"));
    EXPECT_EQ(linesOf(dayFile("storage-2025-03-07.log")).size(), 1);
}

// The failure goes to stderr and not to the caller. The t3 line that follows uses the storage
// file, which the folder in the server file's place doesn't touch.
TEST_F(DayFilesTest, AFailedAppendIsReportedAndLaterLinesAreWritten) {
    ASSERT_TRUE(
        QDir().mkpath(dayFile("server-2025-03-07.log")));  // a folder where the file should be
    ::testing::internal::CaptureStderr();
    t4.info(QStringLiteral("lost"));
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("写入日志失败: "), std::string::npos);

    t3.info(QStringLiteral("still written"));
    EXPECT_EQ(linesOf(dayFile("storage-2025-03-07.log")).size(), 1);
}

TEST_F(DayFilesTest, WithoutALogsFolderTheRecordIsDroppedAndTheNextOneWritten) {
    QFile blocker(logs());  // a file named "logs" stops the folder from being made
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(LogService::getLogDir().has_value());
    EXPECT_EQ(LogService::getLogDir().error().message, QStringLiteral("无法初始化日志目录"));
    // Dropped for good, not queued: once the blocking file is gone, the day file holds just the
    // next record.
    t3.info(QStringLiteral("dropped"));

    ASSERT_TRUE(QFile::remove(logs()));
    t3.info(QStringLiteral("written"));
    EXPECT_EQ(linesOf(dayFile("storage-2025-03-07.log")).size(), 1);
}

// The file path takes its date from the clock, and a folder argument is appended to the logs
// folder. Both results use the platform's own separators.
TEST_F(DayFilesTest, PathsOfTheLogsFolder) {
    EXPECT_EQ(LogService::getLogTypeNameFilePath(QStringLiteral("server")).value(),
              QDir::toNativeSeparators(dayFile("server-2025-03-07.log")));
    EXPECT_EQ(LogService::getLogDir(QStringLiteral("t3")).value(),
              QDir::toNativeSeparators(QDir(logs()).filePath("t3")));
}

TEST_F(DayFilesTest, FailuresOfUnawaitedTasksReachTheComponentLogger) {
    LogCapture capture;
    async::reportFailure(QStringLiteral("refresh"), QStringLiteral("boom"));
    ASSERT_EQ(capture.records().size(), 1);
    EXPECT_EQ(capture.records()[0].loggerName, QStringLiteral("t3"));
    EXPECT_TRUE(capture.contains(QStringLiteral("refresh failed: boom")));
}

}  // namespace
