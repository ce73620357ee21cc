// What it checks happens once per process: ctest runs each case in a process of its own.
#include "common/test_clock.h"
#include "support/log_capture.h"
#include "support/temp_folders.h"
#include "utils/file_logger.h"

#include <gtest/gtest.h>

TEST(FileLoggerFirstWriteTest, AWriteBeforeInitStillLandsBesideTheInitLine) {
    TempFolders folders;
    TestClock clock{QDateTime(QDate(2025, 3, 7), QTime(9, 5, 2))};

    FileLogger::log(QStringLiteral("setUp"), QStringLiteral("no preferences"));

    EXPECT_EQ(LogCapture::plainTextLines(),
              (QStringList{QStringLiteral("09:05:02 INFO[]: init"),
                           QStringLiteral("09:05:02 INFO[no preferences]: setUp")}));
}
