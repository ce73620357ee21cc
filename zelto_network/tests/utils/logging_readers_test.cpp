/*
 * Covers the way back from log files to text and entries. ByteToLineTransformer takes bytes in
 * pieces, decodes them and returns blocks of whole lines; add() hands out blocks as they close,
 * and finish() must come last to release what is left. LogService reads day files into entries and
 * agent logs into numbered blocks, and picks files by the kind and date in their names. The file
 * tests write into a logs folder of their own and run each reading task to its end with runTask.
 */
#include "common/test_clock.h"
#include "support/run_task.h"
#include "support/temp_folders.h"
#include "utils/byte_to_line_transformer.h"
#include "utils/log_service.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using testing_support::runTask;

// Collects what add() and finish() return in one list, so a test sees the same blocks however the
// bytes were split. Leaving finish() out would lose a last line that has no line feed.
QStringList feed(const QList<QByteArray>& pieces,
                 qsizetype limit = ByteToLineTransformer::kDefaultBlockLimit,
                 qsizetype lineLimit = ByteToLineTransformer::kDefaultLineLimit) {
    ByteToLineTransformer transformer(limit, lineLimit);
    QStringList blocks;
    for (const QByteArray& piece : pieces) blocks += transformer.add(piece);
    blocks += transformer.finish();
    return blocks;
}

struct TransformCase {
    const char* what;
    QList<QByteArray> pieces;
    QStringList blocks;
};

TEST(ByteToLineTransformerTest, Cases) {
    // The bytes E4 B8 AD form one character, so a piece ending after B8 has to wait for the next.
    // If the input ends there instead, the two bytes come out as the Latin-1 characters U+00E4 and
    // U+00B8. No input gives no block, not an empty one.
    const TransformCase cases[] = {
        {"nothing", {}, {}},
        {"last line without a line feed gets one", {"one\ntwo"}, {QStringLiteral("one\ntwo\n")}},
        {"a character split between pieces comes back whole",
         {"ab\xE4\xB8", "\xAD\n"},
         {QStringLiteral("ab中\n")}},
        {"a piece that is no UTF-8 is read as Latin-1",
         {"ok\n", "\xE9t\xE9\n"},
         {QStringLiteral("ok\nété\n")}},
        {"a cut-off character at the end is kept byte by byte",
         {"x\xE4\xB8"},
         {QStringLiteral("x\u00E4\u00B8\n")}},
        {"carriage returns stay", {"a\r\nb\r\n"}, {QStringLiteral("a\r\nb\r\n")}},
        {"lines broken across pieces join",
         {"hel", "lo\nwor", "ld\n"},
         {QStringLiteral("hello\nworld\n")}},
    };
    for (const TransformCase& c : cases) EXPECT_EQ(feed(c.pieces), c.blocks) << c.what;
}

// With a limit of 6, "aaaa\n" is 5 long and "bb\n" makes it 8, which closes the block. Lines
// aren't split to fit, so a block may be longer than its limit.
TEST(ByteToLineTransformerTest, ABlockClosesWithTheLineThatCrossesTheLimit) {
    EXPECT_EQ(feed({"aaaa\nbb\ncccc\nd\n"}, 6),
              (QStringList{QStringLiteral("aaaa\nbb\n"), QStringLiteral("cccc\nd\n")}));
    // Exactly at the limit is not over it.
    EXPECT_EQ(feed({"aaaaa\nb\n"}, 6), QStringList{QStringLiteral("aaaaa\nb\n")});
}

TEST(ByteToLineTransformerTest, ALineOverItsLimitIsCutAndMarkedAndItsRestDropped) {
    // With a limit of 4, the line feed isn't counted and "abcd" stays whole. The limit counts
    // UTF-16 units: after "abc" only half of the two-unit emoji would fit, so it is left out
    // entirely. That input is written as two literals because "def" would otherwise be read as
    // more digits of the \x80 escape.
    const TransformCase cases[] = {
        {"a line at the limit stays whole", {"abcd\nxy\n"}, {QStringLiteral("abcd\nxy\n")}},
        {"a longer line keeps its first units and the mark",
         {"abcdefg\nxy\n"},
         {QStringLiteral("abcd\u2026\nxy\n")}},
        {"the rest up to the next line feed is dropped across pieces",
         {"ab", "cdef", "ghij", "kl\nmn"},
         {QStringLiteral("abcd\u2026\nmn\n")}},
        {"never half a character",
         {"abc\xF0\x9F\x98\x80"
          "def\n"},
         {QStringLiteral("abc\u2026\n")}},
        {"a cut last line still gets its line feed",
         {"xy\nabcdefgh"},
         {QStringLiteral("xy\nabcd\u2026\n")}},
    };
    for (const TransformCase& c : cases)
        EXPECT_EQ(feed(c.pieces, ByteToLineTransformer::kDefaultBlockLimit, 4), c.blocks) << c.what;

    // A day's log that is one endless line is read in bounded memory.
    ByteToLineTransformer transformer;
    // 64 pieces of 64 KiB make 4 MiB without a line feed. No line is complete, so add() returns
    // nothing and the cut line appears only in finish().
    const QByteArray piece(64 * 1024, 'x');
    for (int i = 0; i < 64; ++i) EXPECT_TRUE(transformer.add(piece).isEmpty());
    const QStringList blocks = transformer.finish();
    ASSERT_EQ(blocks.size(), 1);
    // The two extra units are the ellipsis mark and the line feed.
    EXPECT_EQ(blocks.first().size(), ByteToLineTransformer::kDefaultLineLimit + 2);
    EXPECT_TRUE(blocks.first().endsWith(QStringLiteral("x\u2026\n")));
}

class LogReadersTest : public ::testing::Test {
protected:
    QString logs() const { return QDir(folders.appSupport()).filePath(QStringLiteral("logs")); }
    // Returns the path of the new file, which the absolute path test passes on to the reader.
    QString write(const QString& relative, const QByteArray& bytes) const {
        return TempFolders::writeFile(logs(), relative, bytes);
    }

    TempFolders folders;
    TestClock clock{QDateTime(QDate(2025, 3, 7), QTime(9, 0))};
};

// The message goes in unescaped and as raw bytes. That lets a test store invalid UTF-8, but a
// quote or backslash in it would break the JSON.
QByteArray dayLine(const char* ts, const char* msg) {
    return QByteArray(R"({"level":"INFO","ts":")") + ts + R"(","msg":")" + msg +
           R"(","logger":"t3"})" + "\n";
}

// Between the two good lines are one that isn't JSON, one without msg and logger, and a blank one.
// Each is skipped by itself and doesn't end the reading.
TEST_F(LogReadersTest, DayFileComesBackNewestFirstWithoutItsBadLines) {
    write(QStringLiteral("storage-2025-03-07.log"),
          dayLine("2025-03-07 09:00:00.000", "first") + "{not json\n" +
              R"({"level":"INFO","ts":"x"})" + "\n\n" +
              dayLine("2025-03-07 10:00:00.000", "second"));
    const QList<LogEntry> entries =
        runTask(LogService::getLogFileContent2(QStringLiteral("storage-2025-03-07.log")));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].msg, QStringLiteral("second"));
    EXPECT_EQ(entries[1].msg, QStringLiteral("first"));
}

// The byte E9 opens a three-byte sequence in UTF-8, but a quote follows it, so the text is invalid
// as UTF-8 and is read as Latin-1.
TEST_F(LogReadersTest, DayFileThatIsNoUtf8IsReadAsLatin1) {
    write(QStringLiteral("edge-2025-03-07.log"), dayLine("2025-03-07 09:00:00.000", "caf\xE9"));
    const QList<LogEntry> entries =
        runTask(LogService::getLogFileContent2(QStringLiteral("edge-2025-03-07.log")));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].msg, QStringLiteral("café"));
}

// The second argument names a folder below logs; a full path needs none.
TEST_F(LogReadersTest, DayFileBySubFolderOrAbsolutePath) {
    const QString path =
        write(QStringLiteral("t3/storage-2025-03-07.log"), dayLine("2025-03-07 09:00:00.000", "m"));
    EXPECT_EQ(runTask(LogService::getLogFileContent2(QStringLiteral("storage-2025-03-07.log"),
                                                     QStringLiteral("t3")))
                  .size(),
              1);
    EXPECT_EQ(runTask(LogService::getLogFileContent2(path)).size(), 1);
}

// A missing file and a folder in its place both give an empty list, so a caller can't tell them
// from a log without entries.
TEST_F(LogReadersTest, MissingOrUnreadableFilesGiveNothing) {
    QDir().mkpath(
        QDir(logs()).filePath(QStringLiteral("server-2025-03-07.log")));  // a folder, not a file
    EXPECT_TRUE(runTask(LogService::getLogFileContent2(QStringLiteral("none.log"))).isEmpty());
    EXPECT_TRUE(
        runTask(LogService::getLogFileContent2(QStringLiteral("server-2025-03-07.log"))).isEmpty());
    EXPECT_TRUE(runTask(LogService::getLogFileContent3(QStringLiteral("none.log"))).isEmpty());
}

// Lines are 100 characters long. 10,485 of them make 1,048,500 and the next gives 1,048,600, where
// the block closes with that line kept whole; the third block holds the remaining 902,800. The
// file lies in t4 although the call names only the file. The entries reuse their fields: ts holds
// the block's number, counted from 1.
TEST_F(LogReadersTest, AgentLogComesBackInNumberedBlocksOfWholeLines) {
    const QByteArray line = QByteArray(99, 'a') + '\n';
    write(QStringLiteral("t4/agent-2025-03-07.log"), line.repeated(30000));  // 3,000,000 characters

    const QList<LogEntry> blocks =
        runTask(LogService::getLogFileContent3(QStringLiteral("agent-2025-03-07.log")));
    ASSERT_EQ(blocks.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(blocks[i].ts, QString::number(i + 1));
        EXPECT_EQ(blocks[i].level, QStringLiteral("agent_chunk"));
        EXPECT_EQ(blocks[i].logger, QStringLiteral("info"));
        EXPECT_TRUE(blocks[i].msg.endsWith(QLatin1Char('\n')));
    }
    EXPECT_EQ(blocks[0].msg.size(), 1048600);
    EXPECT_EQ(blocks[1].msg.size(), 1048600);
    EXPECT_EQ(blocks[2].msg.size(), 3000000 - 2 * 1048600);
}

// A time after the date is accepted, but "storage.log" has no date and is left out. The matches
// keep the order of the input.
TEST(LogNamesTest, TagsMatchTheKindFollowedByADateIgnoringCase) {
    const QStringList files{QStringLiteral("/l/storage-2025-03-07.log"),
                            QStringLiteral("/l/Storage-2025-03-07T10-30.log"),
                            QStringLiteral("/l/server-2025-03-07.log"),
                            QStringLiteral("/l/storage.log")};
    EXPECT_EQ(LogService::getLogsNameByTags(files, QStringLiteral("storage")), files.mid(0, 2));
}

// "2025-13-40" has the shape of a date but isn't one, so it counts as undated.
TEST(LogNamesTest, DatesInFileNames) {
    EXPECT_EQ(logFileDate(QStringLiteral("agent-2025-03-07T10-30.log")), QDate(2025, 3, 7));
    EXPECT_EQ(logFileDate(QStringLiteral("edge.log")), std::nullopt);
    EXPECT_EQ(logFileDate(QStringLiteral("edge-2025-13-40.log")), std::nullopt);
}

// Sorted by the date in the name, not by when the files were written. "notes.txt" is no log and is
// left out, and a missing folder gives an empty list.
TEST_F(LogReadersTest, AllNamesNewestFirstWithUndatedLast) {
    for (const char* name :
         {"edge.log", "storage-2025-03-05.log", "server-2025-03-07.log", "notes.txt"})
        write(QStringLiteral("t3/") + QLatin1String(name), "x");
    EXPECT_EQ(LogService::getAllLogFileNames(QStringLiteral("t3")),
              (QStringList{QStringLiteral("server-2025-03-07.log"),
                           QStringLiteral("storage-2025-03-05.log"), QStringLiteral("edge.log")}));
    EXPECT_TRUE(LogService::getAllLogFileNames(QStringLiteral("missing")).isEmpty());
}

// Left out are yesterday's server file, the undated app_logs.log and the file in t4, since
// subfolders aren't searched. The day comes in as an argument.
TEST_F(LogReadersTest, TodaysFilesOfEveryKind) {
    for (const char* name : {"agent-2025-03-07T08-00.log", "storage-2025-03-07.log",
                             "server-2025-03-06.log", "app_logs.log", "t4/agent-2025-03-07.log"})
        write(QLatin1String(name), "x");
    const QStringList files = LogService::getTodayLogFiles(QDate(2025, 3, 7), logs());
    ASSERT_EQ(files.size(), 2);
    EXPECT_TRUE(files[0].endsWith(QStringLiteral("agent-2025-03-07T08-00.log")));
    EXPECT_TRUE(files[1].endsWith(QStringLiteral("storage-2025-03-07.log")));
    EXPECT_TRUE(LogService::getTodayLogFiles(QDate(2025, 3, 7), logs() + QStringLiteral("/gone"))
                    .isEmpty());
}

}  // namespace
