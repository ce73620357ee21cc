// The log's line forms, stack trimming and escaping, written through a file sink.

#include "logger.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

using namespace kestrovan::logging;
using namespace std::chrono;

namespace {

// Builds the instant from local wall-clock parts, so the expected texts hold in whatever time zone
// the tests run. QDateTime keeps no more than milliseconds, so the microseconds are added
// afterwards: ms 123 and micros 456 give .123456.
system_clock::time_point localTime(int year, int month, int day, int h, int m, int s, int ms,
                                   int micros) {
    QDateTime local(QDate(year, month, day), QTime(h, m, s, ms), Qt::LocalTime);
    return system_clock::time_point(milliseconds(local.toMSecsSinceEpoch()) + microseconds(micros));
}

// kStamp is the text of this instant and has to change with it, since nearly all the expected
// lines below start with kStamp.
const system_clock::time_point kTime = localTime(2024, 1, 2, 3, 4, 5, 123, 456);
const QString kStamp = QStringLiteral("2024-01-02 03:04:05.123456");

// Makes stack lines such as "#0      app::work0() (kestrovan_gui)". The six blanks after the
// number are wider than the three the printer writes, so a frame that merely passed through
// unchanged would fail the comparison.
QString frames(int count, const QString& function = QStringLiteral("app::work"),
               const QString& location = QStringLiteral("kestrovan_gui")) {
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        lines.append(u'#' + QString::number(i) + QStringLiteral("      ") + function +
                     QString::number(i) + QStringLiteral("() (") + location + u')');
    }
    return lines.join(u'\n');
}

// The temporary folder belongs to one test, so its log starts out missing and two tests cannot see
// each other's lines.
class LogFile : public ::testing::Test {
protected:
    // Opens a new sink on the same path for each call and returns the whole file, not just the new
    // entry. The file is read while the sink is still open, so the entry must have left the sink's
    // buffer by the time its write returns.
    QString write(const Event& event, const QString& captured = {}) {
        LogSink sink(path(), /*console=*/false);
        EXPECT_TRUE(sink.open());
        sink.write(event, captured);
        QFile file(path());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromUtf8(file.readAll());
    }
    QString path() const { return dir.filePath(QStringLiteral("kestrovan_gui.log")); }
    QTemporaryDir dir;
};

}  // namespace

TEST(LogTime, MillisecondsAndMicrosecondsWhenNotZero) {
    EXPECT_EQ(formatTime(kTime), kStamp);
    // Without microseconds the fraction stops after three digits: 7 ms gives .007.
    EXPECT_EQ(formatTime(localTime(2024, 11, 30, 23, 59, 58, 7, 0)),
              QStringLiteral("2024-11-30 23:59:58.007"));
    // Nine microseconds bring in the second group even though the milliseconds are zero, and both
    // groups keep their leading zeros: .000009.
    EXPECT_EQ(formatTime(localTime(2024, 11, 30, 23, 59, 58, 0, 9)),
              QStringLiteral("2024-11-30 23:59:58.000009"));
}

TEST_F(LogFile, InfoEventIsOneLine) {
    // The event's fields are, in order, level, message, error, stack and time. With std::nullopt
    // as the error the entry ends after its first line.
    EXPECT_EQ(
        write(Event{Level::Info, QStringLiteral("Sent StartRequest {}"), std::nullopt, {}, kTime}),
        kStamp + QStringLiteral(" INFO Sent StartRequest {}\n"));
}

TEST_F(LogFile, LevelNamesInCapitals) {
    EXPECT_EQ(
        write(Event{Level::Debug, QStringLiteral("Exited 1 ssh isolate"), std::nullopt, {}, kTime}),
        kStamp + QStringLiteral(" DEBUG Exited 1 ssh isolate\n"));
    EXPECT_EQ(levelName(Level::Error), QStringLiteral("ERROR"));
    EXPECT_EQ(levelName(Level::Warning), QStringLiteral("WARNING"));
}

TEST_F(LogFile, ErrorLinesAndStackLinesAreTabIndented) {
    // Line breaks in the error text are kept and give one tabbed line each, unlike those in a
    // message, which are escaped. The tab is what tells a continuation line from the start of an
    // entry.
    Event event{Level::Error, QStringLiteral("Error on polling info"),
                QStringLiteral("first line\nsecond line"),
                QStringLiteral("#0   poll (kestrovan_gui)\n#1   tick (kestrovan_gui)"), kTime};
    EXPECT_EQ(write(event), kStamp + QStringLiteral(" ERROR Error on polling info\n"
                                                    "\tfirst line\n"
                                                    "\tsecond line\n"
                                                    "\t#0   poll (kestrovan_gui)\n"
                                                    "\t#1   tick (kestrovan_gui)\n"));
}

TEST_F(LogFile, ErrorWithoutStackUsesTheCapturedOne) {
    // The event brings no stack of its own, so the one captured by the caller is used. It goes
    // through the same formatting: "#0 caller" comes out with three blanks after the number.
    Event event{Level::Error, QStringLiteral("m"), QStringLiteral("e"), {}, kTime};
    EXPECT_EQ(write(event, QStringLiteral("#0 caller (app)")),
              kStamp + QStringLiteral(" ERROR m\n\te\n\t#0   caller (app)\n"));
}

TEST_F(LogFile, EventWithoutErrorHasNoStackPart) {
    // The missing error decides here, not the level: an Error event without error text drops both
    // its own stack and the captured one.
    Event event{Level::Error, QStringLiteral("m"), std::nullopt, QStringLiteral("#0 ignored (app)"),
                kTime};
    EXPECT_EQ(write(event, QStringLiteral("#0 caller (app)")),
              kStamp + QStringLiteral(" ERROR m\n"));
}

TEST_F(LogFile, EmptyErrorTextStillCountsAsAnError) {
    // A null QString inside the optional is still a value, so the entry gets an error line that
    // holds just the tab, followed by the stack. Testing the text for emptiness instead of the
    // optional would lose both.
    Event event{Level::Error, QStringLiteral("m"), QString(), QStringLiteral("#0 f (app)"), kTime};
    EXPECT_EQ(write(event), kStamp + QStringLiteral(" ERROR m\n\t\n\t#0   f (app)\n"));
}

TEST_F(LogFile, RepliesCannotForgeLines) {
    // A daemon reply that carries a line break and a fake entry stays on its line.
    Event event{Level::Info,
                QStringLiteral("InfoRequest {} received InfoReply {\"name\":\"a\n2024-01-01 "
                               "00:00:00.000 ERROR forged\"}"),
                std::nullopt,
                {},
                kTime};
    QString text = write(event);
    // The one line break left is the entry's own end. The break inside the reply has become a
    // backslash and an n, so the fake time stamp cannot stand at the start of a line.
    EXPECT_EQ(text.count(u'\n'), 1);
    EXPECT_EQ(text,
              kStamp + QStringLiteral(
                           " INFO InfoRequest {} received InfoReply {\"name\":\"a\\n2024-01-01 "
                           "00:00:00.000 ERROR forged\"}\n"));
}

TEST_F(LogFile, ControlCharactersInsideErrorLinesAreEscaped) {
    // CR LF counts as one line break and a lone CR as another, so the text splits into three
    // lines. The tab and the escape character left inside the first line are written as \t and
    // \x1b. The bare stack line "x" is given the number 0.
    Event event{Level::Error, QStringLiteral("m"), QStringLiteral("a\tb\x1b[31m\r\nc\rd"),
                QStringLiteral("x"), kTime};
    EXPECT_EQ(write(event),
              kStamp + QStringLiteral(" ERROR m\n\ta\\tb\\x1b[31m\n\tc\n\td\n\t#0   x\n"));
}

TEST_F(LogFile, FileIsAppendedNeverTruncated) {
    write(Event{Level::Info, QStringLiteral("first run"), std::nullopt, {}, kTime});
    // The second call opens the file again with a new sink, as a second run of the program would,
    // and must find the first entry still in place.
    QString text = write(Event{Level::Info, QStringLiteral("second run"), std::nullopt, {}, kTime});
    EXPECT_EQ(text, kStamp + QStringLiteral(" INFO first run\n") + kStamp +
                        QStringLiteral(" INFO second run\n"));
}

// One logged text (a message or an error) is capped at 64 KiB of UTF-8, at a character
// boundary, and says how many bytes it left out.
struct CapRow {
    const char* name;
    QString text;
    // Counted in QString units, while bytesLeftOut counts UTF-8 bytes. The two differ by a factor
    // of three in the multi-byte row.
    qsizetype keptCharacters;
    qsizetype bytesLeftOut;
};

// Names a failing row by its short name, which keeps tens of thousands of characters out of the
// test output.
void PrintTo(const CapRow& row, std::ostream* out) { *out << row.name; }

class Capping : public LogFile, public ::testing::WithParamInterface<CapRow> {};

TEST_P(Capping, MessageAndErrorText) {
    const CapRow& row = GetParam();
    // The same text goes in as message and as error, so the cap has to work on both separately; a
    // limit shared by the whole entry would cut the second one shorter.
    const QString text = write(Event{Level::Error, row.text, row.text,
                                     QStringLiteral("#0 app::work (kestrovan_gui)"), kTime});
    const QStringList lines = text.split(u'\n');
    // Guards the two indexed reads below. A complete entry splits into four parts: message, error,
    // stack line and the empty rest after the last line break.
    ASSERT_GE(lines.size(), 3);
    const QString suffix = row.bytesLeftOut == 0
                               ? QString()
                               : QStringLiteral(" [... %1 bytes left out]").arg(row.bytesLeftOut);
    EXPECT_EQ(lines[0],
              kStamp + QStringLiteral(" ERROR ") + row.text.left(row.keptCharacters) + suffix);
    EXPECT_EQ(lines[1], u'\t' + row.text.left(row.keptCharacters) + suffix);
}

// The first row sits exactly on the limit and must get no suffix. The second leaves out 70000 -
// 65536 = 4464 bytes. The third is 90000 bytes long and keeps 21845 * 3 = 65535, so it reports
// 24465.
INSTANTIATE_TEST_SUITE_P(
    Table, Capping,
    ::testing::Values(CapRow{"exactly64KiB", QString(65536, u'a'), 65536, 0},
                      CapRow{"longer", QString(70000, u'a'), 65536, 70000 - 65536},
                      // three bytes each: 21845 characters fill 65535 bytes, the next would not fit
                      CapRow{"multiByte", QString(30000, QChar(0x7167)), 21845, 90000 - 65535}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogSinkFile, UnopenableFileLeavesTheConsole) {
    QTemporaryDir dir;
    // The parent folders do not exist and opening must not create them, so open() fails. The write
    // that follows has to cope with a sink that has no file.
    LogSink sink(dir.filePath(QStringLiteral("missing/folder/kestrovan_gui.log")),
                 /*console=*/false);
    EXPECT_FALSE(sink.open());
    sink.write(Event{Level::Info, QStringLiteral("still fine"), std::nullopt, {}, kTime});
    EXPECT_FALSE(sink.fileOpen());
}

// Both strings end at their first zero unit, because fromUtf16 is called without a length. A row
// can therefore not contain U+0000, and the lowest control character in the table is U+0001.
struct EscapeCase {
    const char16_t* input;
    const char16_t* expected;
};
// The escaped form names the row: the input may hold line breaks.
void PrintTo(const EscapeCase& c, std::ostream* os) { PrintTo(QString::fromUtf16(c.expected), os); }

class Escaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Escaping, ControlCharactersBecomeVisible) {
    EXPECT_EQ(escapeControl(QString::fromUtf16(GetParam().input)),
              QString::fromUtf16(GetParam().expected));
}

// Line feed, carriage return and tab get their short forms, other control characters up to U+0085
// two hex digits, and the line and paragraph separators four. A backslash already in the text
// stays single, so the escaping cannot be reversed. The rows are named by index because googletest
// accepts just letters, digits and underscores in a name.
INSTANTIATE_TEST_SUITE_P(
    Table, Escaping,
    ::testing::Values(EscapeCase{u"plain text", u"plain text"}, EscapeCase{u"a\nb", u"a\\nb"},
                      EscapeCase{u"a\r\nb", u"a\\r\\nb"}, EscapeCase{u"tab\there", u"tab\\there"},
                      EscapeCase{u"\x1b[2J", u"\\x1b[2J"}, EscapeCase{u"nul\u0001", u"nul\\x01"},
                      EscapeCase{u"del\x7f", u"del\\x7f"}, EscapeCase{u"c1\x85", u"c1\\x85"},
                      EscapeCase{u"ls\u2028ps\u2029", u"ls\\u2028ps\\u2029"},
                      EscapeCase{u"C:\\Users\\kv", u"C:\\Users\\kv"},
                      EscapeCase{u"名字 ✓", u"名字 ✓"}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return std::to_string(info.index); });

TEST(StackTrace, AtMostEightFramesNumberedFromZero) {
    KvPrettyPrinter printer;
    // Of twenty frames, numbers 0 to 7 are kept: the cut takes the far end of the stack and leaves
    // the frames nearest to the event.
    QString formatted = printer.formatStackTrace(frames(20));
    QStringList lines = formatted.split(u'\n');
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines.first(), QStringLiteral("#0   app::work0() (kestrovan_gui)"));
    EXPECT_EQ(lines.last(), QStringLiteral("#7   app::work7() (kestrovan_gui)"));
}

TEST(StackTrace, LoggerAndExcludedModulesAreDropped) {
    KvPrettyPrinter printer;
    // The logger's frames sit in the program's own module, so they have to be recognised by
    // function name, whereas the Qt and libc frames go by their module. The blank line disappears
    // as well. What remains is numbered anew: 9 becomes 0, the suspension line, which had no
    // number, becomes 1, and 12 becomes 2.
    QString stack =
        frames(2, QStringLiteral("kestrovan::logging::Logger::error"))  // the logger itself
        + u'\n' +
        frames(1, QStringLiteral("QCoreApplication::notify"), QStringLiteral("libQt6Core.so.6")) +
        u'\n' + frames(1, QStringLiteral("__libc_start_main"), QStringLiteral("libc.so.6")) +
        u'\n' +
        QStringLiteral(
            "#9   kestrovan::VmTable::refresh(QString const&) (kestrovan_gui)\n"
            "\n"
            "<asynchronous suspension>\n"
            "#12  main (kestrovan_gui)");
    EXPECT_EQ(printer.formatStackTrace(stack),
              QStringLiteral("#0   kestrovan::VmTable::refresh(QString const&) (kestrovan_gui)\n"
                             "#1   <asynchronous suspension>\n"
                             "#2   main (kestrovan_gui)"));
}

TEST(StackTrace, NothingLeftMeansNoStackPart) {
    KvPrettyPrinter printer;
    EXPECT_EQ(printer.formatStackTrace(
                  frames(3, QStringLiteral("f"), QStringLiteral("libQt6Widgets.so.6"))),
              QString());
    Event event{Level::Error, QStringLiteral("m"), QStringLiteral("e"),
                frames(1, QStringLiteral("f"), QStringLiteral("libQt6Gui.so.6")), kTime};
    // The two lines are the message and the error. A stack of which nothing is left must not add
    // an empty third line.
    EXPECT_EQ(printer.log(event).size(), 2);
}
