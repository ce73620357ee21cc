/*
 * Checks that a log model filled from a day file, in stretches and in the background, ends with
 * the same rows as LogService::readDayText gives for the same bytes. Most tests build JSON lines
 * with line() and stamp(), write them to a temporary file, run the read to its end and compare.
 * Others watch the model's signals during a read, replace or destroy a model that is still
 * reading, and check where messages break into display lines. The UTF-8 check is held against Qt's
 * own decoder.
 */
#include "utils/log_record_model.h"
#include "support/run_task.h"
#include "support/task_probe.h"
#include "utils/log_service.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using testing_support::runTask;
using testing_support::waitUntil;

// The line feed is part of the result, so lines can be joined with + and a last line without one
// is made with chopped(1).
QByteArray line(const QString& ts, const QString& msg, const QString& level = "INFO") {
    return QByteArray::fromStdString(LogEntry{level, ts, msg, QStringLiteral("t3")}.toJsonLine()) +
           '\n';
}

// Seconds carry over into minutes: stamp(65, 7) gives "2026-12-15 09:01:05.007". The fields have a
// fixed width, so stamps below 3600 seconds sort as text in time order.
QString stamp(int second, int milli = 0) {
    return QStringLiteral("2026-12-15 09:%1:%2.%3")
        .arg(second / 60, 2, 10, QLatin1Char('0'))
        .arg(second % 60, 2, 10, QLatin1Char('0'))
        .arg(milli, 3, 10, QLatin1Char('0'));
}

QList<LogEntry> rowsOf(const LogRecordModel& model) {
    QList<LogEntry> rows;
    for (int i = 0; i < model.rowCount(); ++i) rows << model.entry(i);
    return rows;
}

// Stateless makes a sequence cut off at the end an error instead of something kept for the next
// call. The decoding runs when the result is converted to QString, so the otherwise unused
// variable has to stay, and with that type, for hasError() to mean anything.
bool qtDecodes(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return !utf8.hasError();
}

TEST(LogDayIndexTest, TheUtf8CheckDecidesAsQtsDecoder) {
    // The rows carry no expected answer, since qtDecodes() supplies it. They are built from C
    // strings, so a zero byte inside a row would cut it short.
    const QByteArray table[] = {
        "",
        "plain ascii text, longer than eight bytes",
        "\xC2\xA0",
        "\xE4\xB8\xAD\xE6\x96\x87",
        "\xF0\x9F\x98\x80",
        "\xEF\xBF\xBE",
        "\xEF\xBB\xBF",
        "\xF4\x8F\xBF\xBF",
        "\xEE\x80\x80",
        "\xC0\x80",
        "\xC1\xBF",
        "\xE0\x80\x80",
        "\xE0\x9F\xBF",
        "\xED\xA0\x80",
        "\xED\xBF\xBF",
        "\xF0\x80\x80\x80",
        "\xF4\x90\x80\x80",
        "\xF5\x80\x80\x80",
        "\xF8\x88\x80\x80\x80",
        "\x80",
        "\xBF",
        "\xC2",
        "\xE4\xB8",
        "12345678\xE4\xB8",
        "\xE4\xB8\x41",
        "caf\xE9 au lait",
    };
    for (const QByteArray& bytes : table)
        EXPECT_EQ(log_day_index::isUtf8(bytes), qtDecodes(bytes)) << bytes.toHex().toStdString();
    // Random texts of ASCII, lead and continuation bytes.
    QRandomGenerator random(5);
    const char pieces[] = {'a',    ' ',    '\x80', '\xBF', '\xA0', '\x8F', '\x90', '\x9F', '\xC2',
                           '\xDF', '\xE0', '\xED', '\xEF', '\xF0', '\xF4', '\xF5', '\xC0'};
    // The generator has a fixed seed, so a failing text comes up again on the next run. Lengths go
    // from 1 to 12 because bounded() excludes its upper end.
    for (int round = 0; round < 20000; ++round) {
        QByteArray bytes;
        const int length = 1 + static_cast<int>(random.bounded(12));
        for (int i = 0; i < length; ++i)
            bytes += pieces[random.bounded(static_cast<int>(sizeof pieces))];
        ASSERT_EQ(log_day_index::isUtf8(bytes), qtDecodes(bytes)) << bytes.toHex().toStdString();
    }
}

class LogRecordModelTest : public ::testing::Test {
protected:
    // The name is the same on each call, so a second write in a test replaces the first file. The
    // file is closed on return, before a model opens it.
    QString write(const QByteArray& bytes) {
        const QString path = dir.filePath(QStringLiteral("storage-2026-12-15.log"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    // The model shows a file's records exactly as the day-file reader reads them.
    void expectSameAsReader(const QByteArray& bytes, const char* what) {
        // The model reads from disk and the reader straight from memory, both from the same bytes.
        // Order counts in the comparison, not just content.
        const QString path = write(bytes);
        EXPECT_TRUE(runTask(model.readDayFile(path))) << what;
        EXPECT_EQ(rowsOf(model), LogService::readDayText(bytes)) << what;
    }

    QTemporaryDir dir;
    // Declared after the folder and so destroyed before it: the model is gone when its files are
    // deleted.
    LogRecordModel model;
};

TEST_F(LogRecordModelTest, RowsAreTheDayFileReadersEntries) {
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // The byte for Latin-1 is put in after the line is encoded, because a QString message would be
    // written as valid UTF-8. The replacement leaves the rest of the JSON as it was.
    const Case cases[] = {
        {"empty file", ""},
        {"a damaged line and a list line are skipped", line(stamp(1), "one") +
                                                           "{\"level\":\"INFO\",\"ts\":\n" +
                                                           "[1,2]\n" + line(stamp(2), "two")},
        {"no UTF-8: every line is Latin-1",
         line(stamp(1), "caf").replace("caf", "caf\xE9") + line(stamp(2), "ok")},
        {"lines out of time order, equal stamps in file order",
         line(stamp(5), "e") + line(stamp(1), "a") + line(stamp(5), "e2") + line(stamp(3), "c")},
        {"byte order mark, white space around the text, carriage returns",
         QByteArray("\xEF\xBB\xBF \xC2\xA0\n ") + line(stamp(1), "x").replace('\n', "\r\n") +
             line(stamp(2), "y").chopped(1) + "\xC2\xA0 \n\n"},
        {"escaped and non-Latin texts", line(stamp(1), QStringLiteral("中文 \"q\" \\ tab\t"))},
        {"no line feed at the end", line(stamp(1), "a") + line(stamp(2), "b").chopped(1)},
    };
    for (const Case& c : cases) expectSameAsReader(c.bytes, c.what);
}

TEST_F(LogRecordModelTest, ALargeFileInTimeOrderGrowsAtTheEndWhileItIsRead) {
    QByteArray bytes;
    // Record i is stamped i milliseconds after 09:00:00, so the stamps rise strictly and the last
    // one is 09:00:59.999.
    for (int i = 0; i < 60000; ++i)
        bytes += line(stamp(i / 1000, i % 1000), QStringLiteral("record %1 ").arg(i).repeated(3));
    ASSERT_GT(bytes.size(), 5 * 1024 * 1024);  // several stretches
    // The spies have to be in place before the read starts, or its reset and first rows would be
    // missed.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy first(&model, &LogRecordModel::firstRowsShown);
    expectSameAsReader(bytes, "large");
    EXPECT_EQ(resets.size(), 1);  // only the read's start
    EXPECT_GT(inserts.size(), 1);
    int shown = 0;
    // Arguments 1 and 2 are the first and last row of an insertion. Each one must start right
    // after the one before it, so rows already shown do not move while older records arrive below
    // them.
    for (const QList<QVariant>& insert : inserts) {
        EXPECT_EQ(insert.at(1).toInt(), shown);
        shown = insert.at(2).toInt() + 1;
    }
    // Sent once for the whole read, however many insertions it takes.
    EXPECT_EQ(first.size(), 1);
    EXPECT_EQ(model.entry(0).msg, QStringLiteral("record 59999 ").repeated(3));
}

TEST_F(LogRecordModelTest, ALargeFileOutOfTimeOrderEndsInTheReadersOrder) {
    // Mostly in order with a few late lines (as two writers give), then wholly shuffled.
    QByteArray mostly;
    QByteArray shuffled;
    auto* random = QRandomGenerator::global();
    for (int i = 0; i < 30000; ++i) {
        const int late = i % 997 == 0 ? i + 5000 : i;
        mostly += line(stamp(late / 1000, late % 1000), QStringLiteral("m%1").arg(i).repeated(20));
        // 30000 lines share 3000 possible stamps, about ten lines to a stamp, so the order among
        // equal stamps is tested heavily. The shuffle differs from run to run, which is fine as
        // the expected rows come from the same bytes.
        const int any = static_cast<int>(random->bounded(3000));
        shuffled += line(stamp(any / 1000, any % 1000), QStringLiteral("s%1").arg(i).repeated(20));
    }
    expectSameAsReader(mostly, "mostly in order");
    expectSameAsReader(shuffled, "shuffled");
}

TEST_F(LogRecordModelTest, AFileWhoseNewestLinesAreUtf8ButNotTheRestIsReadAsLatin1) {
    // The byte that is not UTF-8 sits in the oldest line, which a read that begins with the newest
    // lines meets last.
    QByteArray bytes = line(stamp(0), "caf").replace("caf", "caf\xE9");
    for (int i = 1; i < 3000; ++i)
        bytes += line(stamp(i / 1000, i % 1000), QStringLiteral("über %1").arg(i));
    ASSERT_GT(bytes.size(), 64 * 1024);  // the first stretch holds only UTF-8 lines
    expectSameAsReader(bytes, "Latin-1 in the oldest line only");
    // One bad byte decides for the whole file: the two UTF-8 bytes of "ü" show as two Latin-1
    // characters even in the newest row.
    EXPECT_EQ(model.entry(0).msg, QStringLiteral("Ã¼ber 2999"));
}

TEST_F(LogRecordModelTest, ALaterReadOrHeldRecordsReplaceARunningRead) {
    QByteArray big;
    for (int i = 0; i < 30000; ++i) big += line(stamp(i / 1000, i % 1000), QStringLiteral("big"));
    const QString bigPath = write(big);
    const QString smallPath = dir.filePath(QStringLiteral("server-2026-12-15.log"));
    QFile small(smallPath);
    ASSERT_TRUE(small.open(QIODevice::WriteOnly));
    small.write(line(stamp(9), "small"));
    small.close();

    // The probe holds the first read while the second one starts on the same model. The first must
    // still finish, with false, so that whoever waits for it is not left hanging.
    testing_support::TaskProbe<bool> superseded(model.readDayFile(bigPath));
    EXPECT_TRUE(runTask(model.readDayFile(smallPath)));
    ASSERT_TRUE(superseded.waitDone());
    EXPECT_FALSE(superseded.value());
    EXPECT_EQ(rowsOf(model), LogService::readDayText(line(stamp(9), "small")));

    testing_support::TaskProbe<bool> replaced(model.readDayFile(bigPath));
    const LogEntry block{QStringLiteral("agent_chunk"), QStringLiteral("1"),
                         QStringLiteral("a\nbb\n\nccc\n"), QStringLiteral("info")};
    // Held records take effect at once, with no task to wait for, and end the running read in the
    // same way as a later read does.
    model.setRecords({block});
    ASSERT_TRUE(replaced.waitDone());
    EXPECT_FALSE(replaced.value());
    EXPECT_TRUE(model.holdsRecords());
    EXPECT_EQ(rowsOf(model), QList<LogEntry>{block});
    // In "a\nbb\n\nccc\n" the lines start at 0, 2, 5 (the empty one) and 6. The line feed at the
    // very end opens no further line.
    EXPECT_EQ(model.lineStarts(0), (std::vector<int>{0, 2, 5, 6}));
    LineFeedBreaker feeds;
    EXPECT_EQ(LogRecordModel::lineStartsOf({block, block}, feeds),
              (std::vector<std::vector<int>>{{0, 2, 5, 6}, {0, 2, 5, 6}}));
    // Starts worked out beforehand can be handed over with the records, one list for each record.
    model.setRecords({block}, LogRecordModel::lineStartsOf({block}, feeds));
    EXPECT_EQ(model.lineStarts(0), (std::vector<int>{0, 2, 5, 6}));
}

// A model that goes while it reads a day file ends the read there and then: the read answers
// false at once instead of when the worker has finished scanning.
TEST_F(LogRecordModelTest, AModelGoingWhileItReadsEndsTheReadAtOnce) {
    QByteArray big;
    for (int i = 0; i < 30000; ++i) big += line(stamp(i / 1000, i % 1000), QStringLiteral("big"));
    const QString path = write(big);
    // A model of its own rather than the fixture's, so that the test can destroy it in the middle
    // of the read.
    auto going = std::make_unique<LogRecordModel>();
    testing_support::TaskProbe<bool> read(going->readDayFile(path));
    // The read has to be still running here, or the test would prove nothing about the destructor.
    ASSERT_FALSE(read.done());
    going.reset();
    // There is no wait on purpose: the answer must be there as soon as the destructor has
    // returned.
    ASSERT_TRUE(read.done());
    EXPECT_FALSE(read.value());
}

// Breaks a text every `width` characters and at its line feeds.
class EveryNCharacters final : public LineBreaker {
public:
    explicit EveryNCharacters(int width) : _width(width) {}
    std::unique_ptr<LineBreaker> copy() const override {
        return std::make_unique<EveryNCharacters>(_width);
    }
    // With width 3, "one\ntwo\nthree" gives 0, 4, 8 and 11. The line feed is tested before the
    // width, so a line of exactly three characters does not break twice. An empty text still has
    // one line, starting at 0.
    std::vector<int> lineStarts(QStringView text) override {
        std::vector<int> starts{0};
        for (int i = 0, column = 0; i < text.size(); ++i, ++column) {
            if (text[i] == u'\n') {
                if (i + 1 < text.size()) starts.push_back(i + 1);
                // The loop adds one before the next character, which then stands in column 0.
                column = -1;
            } else if (column == _width) {
                starts.push_back(i);
                column = 0;
            }
        }
        return starts;
    }

private:
    int _width;
};

TEST_F(LogRecordModelTest, EachRowIsAsTallAsItsWholeMessageIsBroken) {
    QByteArray bytes;
    const QStringList messages{QStringLiteral("short"), QString(25, QLatin1Char('w')),
                               QStringLiteral("one\ntwo\nthree")};
    // Stamps rise with the index, so the last message becomes row 0 and "short" becomes row 2.
    for (int i = 0; i < messages.size(); ++i) bytes += line(stamp(i), messages[i]);
    const QString path = write(bytes);
    model.setLineBreaker(std::make_unique<EveryNCharacters>(10));
    ASSERT_TRUE(runTask(model.readDayFile(path)));
    // Newest first: the counts are taken while the file is read, the starts when drawn.
    const std::vector<int> byTen[] = {{0, 4, 8}, {0, 10, 20}, {0}};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(model.lineStarts(row), byTen[row]);
        EXPECT_EQ(model.lineCount(row), static_cast<int>(byTen[row].size()));
    }

    // Another width: the file is read again and every row measured anew.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.setLineBreaker(std::make_unique<EveryNCharacters>(3));
    // The new read runs in the background, hence the wait. The row count is tested first because
    // row 1 may not be there yet. 25 characters at width 3 make nine lines.
    ASSERT_TRUE(waitUntil([&] { return model.rowCount() == 3 && model.lineCount(1) == 9; }));
    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(model.lineCount(0), 4);  // "one\n" "two\n" "thr" "ee"
    EXPECT_EQ(model.lineCount(2), 2);

    // Held records keep the starts they were given until the breaker changes.
    const LogEntry block{QStringLiteral("agent_chunk"), QStringLiteral("1"),
                         QString(12, QLatin1Char('a')), QStringLiteral("info")};
    // The breaker of width 3 would split these 12 characters into four lines, so a count of 1
    // shows that the given starts were taken as they are.
    model.setRecords({block}, {{0}});
    EXPECT_EQ(model.lineCount(0), 1);
    QSignalSpy relaid(&model, &QAbstractItemModel::layoutChanged);
    model.setLineBreaker(std::make_unique<EveryNCharacters>(5));
    // Held records are measured again within the call and announced as a layout change, so no wait
    // is needed here.
    EXPECT_EQ(relaid.size(), 1);
    EXPECT_EQ(model.lineStarts(0), (std::vector<int>{0, 5, 10}));
}

TEST_F(LogRecordModelTest, AMissingFileShowsNothing) {
    QSignalSpy first(&model, &LogRecordModel::firstRowsShown);
    EXPECT_FALSE(runTask(model.readDayFile(dir.filePath(QStringLiteral("gone.log")))));
    EXPECT_EQ(model.rowCount(), 0);
    // The signal comes even though the read fails and there are no rows, so code that waits for it
    // can go on.
    EXPECT_EQ(first.size(), 1);
}

}  // namespace
