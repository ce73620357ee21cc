/*
 * Writes plain text lines through FileLogger into app_logs.log and reads them back with
 * LogCapture::plainTextLines(). A line is made of the clock's time, INFO, an optional tag in
 * brackets and the message. The tests look at the end of the file, because the first write in a
 * process also puts an init line before its own.
 */
#include "common/test_clock.h"
#include "support/log_capture.h"
#include "support/temp_folders.h"
#include "utils/file_logger.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <optional>

namespace {

class FileLoggerTest : public ::testing::Test {
protected:
    QString logsFolder() const {
        return QDir(folders.appSupport()).filePath(QStringLiteral("logs"));
    }

    TempFolders folders;
    TestClock clock{QDateTime(QDate(2025, 3, 7), QTime(9, 5, 2))};
};

// A missing tag and an empty one differ: nullopt leaves the brackets out, an empty string gives
// "[]".
struct LineCase {
    std::optional<QString> tag;
    QString expected;
};

TEST_F(FileLoggerTest, LineFormsByTag) {
    const LineCase cases[] = {
        {std::nullopt, QStringLiteral("09:05:02 INFO: hello")},
        {QString(), QStringLiteral("09:05:02 INFO[]: hello")},
        {QStringLiteral("vpn"), QStringLiteral("09:05:02 INFO[vpn]: hello")},
    };
    for (const LineCase& c : cases) {
        FileLogger::log(QStringLiteral("hello"), c.tag);
        EXPECT_EQ(LogCapture::plainTextLines().constLast(), c.expected);
    }
}

// Only the folder part has native separators; the slash before the file name is the same on each
// platform.
TEST_F(FileLoggerTest, TheFileIsInTheLogsFolder) {
    EXPECT_EQ(FileLogger::filePath().value(),
              QDir::toNativeSeparators(logsFolder()) + QStringLiteral("/app_logs.log"));
}

// Only the first line gets a time and tag, so "second" stands alone.
TEST_F(FileLoggerTest, MultiLineMessagesAreWrittenAsTheyAre) {
    FileLogger::log(QStringLiteral("first\nsecond"), QStringLiteral("map"));
    const QStringList lines = LogCapture::plainTextLines();
    // Guards the index size() - 2 below. An init line may come first, hence "at least".
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("09:05:02 INFO[map]: first"));
    EXPECT_EQ(lines.constLast(), QStringLiteral("second"));
}

TEST_F(FileLoggerTest, SecretsAreMaskedInTheMessageAndInTheTag) {
    const QString secret = QStringLiteral("{workingDir: C:\\w, key: abc123, serverUrl: https://x}");
    FileLogger::log(secret, QStringLiteral("map"));
    EXPECT_FALSE(LogCapture::plainTextLines().constLast().contains(QStringLiteral("abc123")));
    // Start-up's failure line carries the error's text as its tag.
    FileLogger::log(QStringLiteral("setUp"), secret);
    const QString line = LogCapture::plainTextLines().constLast();
    // The tag is masked inside its brackets while the message after it stays whole.
    EXPECT_TRUE(line.endsWith(QStringLiteral("]: setUp"))) << line.toStdString();
    EXPECT_FALSE(line.contains(QStringLiteral("abc123"))) << line.toStdString();
}

TEST_F(FileLoggerTest, AnUnwritableLogsFolderIsOnlyReported) {
    QFile blocker(logsFolder());  // a file named "logs" stops the folder from being made
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    ::testing::internal::CaptureStdout();
    FileLogger::log(QStringLiteral("hello"));
    FileLogger::log(QStringLiteral("again"));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("日志写入失败: "), std::string::npos);
    // The first and last places found differ only if the text occurs twice, so each failed write
    // is reported and the first doesn't silence the second.
    EXPECT_NE(out.rfind("日志写入失败: "), out.find("日志写入失败: "));
}

}  // namespace
