// The terminal model fed with output as the remote side sends it: colours and
// attributes on the right cells, wide characters, UTF-8 split anywhere, the scrollback's
// bound, resizing, the coalesced change signal, and the bytes of pastes.

#include "terminal/terminal_model.h"
#include "terminal/terminal_palette.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kestrovan::test {
namespace {

namespace palette = terminal_palette;

// Runs the events already posted, among them the one behind the model's coalesced `changed`
// signal.
void settle() { QCoreApplication::processEvents(); }

// One stretch of output and the cell it must leave behind. `name` becomes part of the test's name,
// so it must be unique and made of letters, digits or underscores. `column` counts cells, not
// characters, and the colours are 0xAARRGGBB.
struct CellCase {
    const char* name;
    const char* output;
    int column;  // of the first row
    char32_t ch;
    QRgb foreground;
    QRgb background;
    quint8 attributes;
};

class TerminalModelCells : public ::testing::TestWithParam<CellCase> {};

TEST_P(TerminalModelCells, OutputSetsTheCellsCharacterColoursAndAttributes) {
    const CellCase& row = GetParam();
    TerminalModel model;
    // A new model has its cursor at the top left, so the output lands on row 0.
    model.feed(row.output);
    const TerminalCell cell = model.screenCell(0, row.column);
    EXPECT_EQ(cell.ch, row.ch);
    EXPECT_EQ(cell.foreground, row.foreground) << std::hex << cell.foreground;
    EXPECT_EQ(cell.background, row.background) << std::hex << cell.background;
    EXPECT_EQ(cell.attributes, row.attributes);
}

// Flags of a cell whose colours were not set by the remote side. Setting one colour clears its
// flag alone: red text on the normal background keeps DefaultBackground.
constexpr quint8 kDefaults = TerminalCell::DefaultForeground | TerminalCell::DefaultBackground;

// Codes 92 and 44 mean palette entries 10 (92 - 90 + 8) and 4. Colour 208 lies in the 6 × 6 × 6
// cube: 208 - 16 = 192 = 5 × 36 + 2 × 6 + 0, which gives levels 255, 135 and 0, or FF8700. Colour
// 244 is on the grey ramp: 8 + 10 × (244 - 232) = 128, or 808080. Bold red stays entry 1 and does
// not turn into the bright entry 9. Reverse is kept as an attribute while the cell's two colours
// stay unswapped.
INSTANTIATE_TEST_SUITE_P(
    Sgr, TerminalModelCells,
    ::testing::Values(
        CellCase{"Plain", "ab", 1, 'b', palette::kForeground, palette::kBackground, kDefaults},
        CellCase{"BoldRed", "a\x1b[1;31mrd\x1b[0mx", 2, 'd', palette::kAnsi[1],
                 palette::kBackground, TerminalCell::Bold | TerminalCell::DefaultBackground},
        CellCase{"ResetAfterSgr", "a\x1b[1;31mrd\x1b[0mx", 3, 'x', palette::kForeground,
                 palette::kBackground, kDefaults},
        CellCase{"BrightGreenOnBlue", "\x1b[92;44mg", 0, 'g', palette::kAnsi[10], palette::kAnsi[4],
                 0},
        CellCase{"Palette256", "\x1b[38;5;208mo", 0, 'o', 0xFFFF8700, palette::kBackground,
                 TerminalCell::DefaultBackground},
        CellCase{"Grey256", "\x1b[48;5;244mg", 0, 'g', palette::kForeground, 0xFF808080,
                 TerminalCell::DefaultForeground},
        CellCase{"TrueColour", "\x1b[38;2;1;2;3;48;2;250;128;7mt", 0, 't', 0xFF010203, 0xFFFA8007,
                 0},
        CellCase{"ItalicUnderlineReverseStrike", "\x1b[3;4;7;9mi", 0, 'i', palette::kForeground,
                 palette::kBackground,
                 kDefaults | TerminalCell::Italic | TerminalCell::Underline |
                     TerminalCell::Reverse | TerminalCell::Strike}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalModel, WideCharactersTakeTwoCellsAndMoveTheCursorByTwo) {
    TerminalModel model;
    // The literal is cut before the "a" because a hex escape would otherwise swallow it as one
    // more digit.
    model.feed(
        "\xe4\xb8\xad\xe6\x96\x87\xf0\x9f\x98\x80"
        "a");  // 中文😀a
    // A wide character fills its left cell with width 2 and leaves a right cell with character 0
    // and width 0. Three of them and one narrow letter put the cursor at 3 × 2 + 1 = 7, while
    // `rowText` skips the right halves.
    const std::vector<std::pair<char32_t, int>> expected = {{U'中', 2}, {0, 0}, {U'文', 2}, {0, 0},
                                                            {U'😀', 2},  {0, 0}, {U'a', 1}};
    for (int column = 0; column < static_cast<int>(expected.size()); ++column) {
        const TerminalCell cell = model.screenCell(0, column);
        EXPECT_EQ(cell.ch, expected[static_cast<size_t>(column)].first) << column;
        EXPECT_EQ(cell.width, expected[static_cast<size_t>(column)].second) << column;
    }
    EXPECT_EQ(model.cursor(), QPoint(7, 0));
    EXPECT_EQ(model.rowText(0), QStringLiteral("中文😀a"));
}

TEST(TerminalModel, ARepeatBeforeAnyCharacterEnds) {
    TerminalModel model;
    // The repeat sequence ends at its "b", so "1000h" is ordinary text. With nothing printed yet
    // on this screen there is no character to repeat, and one blank stands in for it.
    model.feed(QByteArray("\x1b[?1049h\x1b[b1000h"));  // hung libvterm for ever
    EXPECT_EQ(model.rowText(0), QStringLiteral(" 1000h")) << "the blank repeated once";
}

TEST(TerminalModel, ANarrowTerminalKeepsTwoColumnsForAWideCharacter) {
    TerminalModel model;
    for (const QSize& asked : {QSize(1, 1), QSize(0, 0), QSize(-3, 2)}) {
        // Sizes are raised to at least two columns and one row: 1 × 1 and 0 × 0 both become 2 × 1,
        // and -3 × 2 becomes 2 × 2, which is the size the text below is fed at.
        model.resize(asked.width(), asked.height());
        EXPECT_EQ(model.columns(), 2);
        EXPECT_EQ(model.rows(), std::max(asked.height(), 1));
    }
    // A wide character does not fit beside "a" or "b" and wraps, so the text makes five lines: a,
    // 中, b, 中, 中. The two rows show the last two of them.
    model.feed(QStringLiteral("a中b中中").toUtf8());  // crashed libvterm in one column
    EXPECT_EQ(model.rowText(0), QStringLiteral("\u4e2d"));
}

TEST(TerminalModel, NumbersThatAreNoCharacterShowAsTheReplacementCharacter) {
    // A five-byte sequence and one above U+10FFFF, which the decoder still reads as numbers.
    for (const QByteArray& bytes :
         {QByteArray("\xF8\x88\x80\x80\x80"), QByteArray("\xF4\x90\x80\x80")}) {
        // The first sequence decodes to 0x200000, the second to 0x110000, just one past the last
        // code point.
        TerminalModel model;
        model.feed(bytes);
        EXPECT_EQ(model.screenCell(0, 0).ch, char32_t(0xFFFD)) << bytes.toHex().toStdString();
    }
}

TEST(TerminalModel, Utf8SplitAcrossFeedsStillMakesTheCharacters) {
    // The second text has plain ASCII before each character cut in two.
    for (const QString& shown : {QStringLiteral("é中😀!"), QStringLiteral("AA\u05D1Y a中 b😀!")}) {
        const QByteArray text = shown.toUtf8();
        // Cuts run from after the first byte to before the last, so neither part is empty. The
        // first text has 2 + 3 + 4 + 1 = 10 bytes and so nine cuts, six of them inside a
        // character.
        for (int split = 1; split < text.size(); ++split) {
            TerminalModel model;
            model.feed(QByteArrayView(text).first(split));
            model.feed(QByteArrayView(text).sliced(split));
            EXPECT_EQ(model.rowText(0), shown) << "split at " << split;
        }
        TerminalModel bytewise;
        // The hardest split: the emoji's four bytes arrive in four feeds, so the decoder has to
        // carry its state over more than one call.
        for (const char byte : text) bytewise.feed(QByteArrayView(&byte, 1));
        EXPECT_EQ(bytewise.rowText(0), shown);
    }
}

TEST(TerminalModel, ScrollbackKeepsTenThousandLinesAndDropsTheOldest) {
    TerminalModel model;
    QByteArray output;
    const int written = TerminalModel::kScrollbackLines + 50;
    for (int line = 0; line < written; ++line)
        output += "line " + QByteArray::number(line) + "\r\n";
    model.feed(output);
    // The cursor stands on the empty last row; the 23 rows above it hold the newest lines.
    const int pushed = written - (TerminalModel::kInitialRows - 1);
    const int dropped = pushed - TerminalModel::kScrollbackLines;
    ASSERT_EQ(model.scrollbackLines(), TerminalModel::kScrollbackLines);
    EXPECT_EQ(model.droppedLines(), dropped);
    const auto lineText = [&](int line) {
        // `text` takes absolute line numbers, which stay with a line while older ones are dropped;
        // the index into the scrollback does not. The end column is part of the range.
        const qint64 absolute = model.absoluteLine(line);
        return model.text({absolute, 0}, {absolute, model.columns() - 1});
    };
    EXPECT_EQ(lineText(0), QStringLiteral("line %1").arg(dropped));
    EXPECT_EQ(lineText(TerminalModel::kScrollbackLines - 1),
              QStringLiteral("line %1").arg(pushed - 1));
    EXPECT_EQ(model.rowText(0), QStringLiteral("line %1").arg(pushed));
}

TEST(TerminalModel, ScrollbackKeepsColoursOfThePushedLines) {
    TerminalModel model;
    model.feed("\x1b[31mred\x1b[0m");
    // From the top row, 23 of the 24 line feeds bring the cursor to the last row and one more
    // pushes the red line out.
    model.feed(QByteArray(TerminalModel::kInitialRows, '\n'));
    ASSERT_EQ(model.scrollbackLines(), 1);
    TerminalLine cells;
    model.lineCells(0, cells);
    ASSERT_EQ(static_cast<int>(cells.size()), model.columns());
    EXPECT_EQ(cells[0].ch, U'r');
    EXPECT_EQ(cells[0].foreground, palette::kAnsi[1]);
    // A cell that nothing was written to holds character 0, not a space, and a pushed line still
    // has a cell for each column.
    EXPECT_EQ(cells[5].ch, 0U);
    EXPECT_TRUE(cells[5].has(TerminalCell::DefaultBackground));
}

TEST(TerminalModel, ResizeEmitsOneSizeChangedWithTheNewSize) {
    TerminalModel model;
    // The signal carries the size in pixels too, so the cell size has to be known before the
    // resize: 100 × 8 = 800 and 30 × 16 = 480.
    model.setCellPixelSize(QSize(8, 16));
    QSignalSpy sizes(&model, &TerminalModel::sizeChanged);
    model.resize(TerminalModel::kInitialColumns, TerminalModel::kInitialRows);
    EXPECT_EQ(sizes.count(), 0) << "the size did not change";
    model.resize(100, 30);
    ASSERT_EQ(sizes.count(), 1);
    EXPECT_EQ(sizes.at(0), (QVariantList{100, 30, 800, 480}));
    EXPECT_EQ(model.columns(), 100);
    EXPECT_EQ(model.rows(), 30);
    model.resize(100, 30);
    EXPECT_EQ(sizes.count(), 1);
}

TEST(TerminalModel, ShrinkingPushesTopRowsIntoTheScrollbackAndGrowingTakesThemBack) {
    TerminalModel model;
    QByteArray output;
    for (int line = 0; line < TerminalModel::kInitialRows; ++line) {
        // No line break follows the last row, which would scroll "row 0" away before the resize is
        // tested.
        if (line > 0) output += "\r\n";
        output += "row " + QByteArray::number(line);
    }
    model.feed(output);
    ASSERT_EQ(model.scrollbackLines(), 0);
    // Going from 24 rows to 10 moves the top 14 into the scrollback, so "row 23" ends up at index
    // 9. Growing again takes the same 14 back.
    model.resize(80, 10);
    EXPECT_EQ(model.scrollbackLines(), 14);
    EXPECT_EQ(model.rowText(9), QStringLiteral("row 23"));
    model.resize(80, 24);
    EXPECT_EQ(model.scrollbackLines(), 0);
    EXPECT_EQ(model.rowText(0), QStringLiteral("row 0"));
    EXPECT_EQ(model.rowText(23), QStringLiteral("row 23"));
}

// A line kept in the scrollback at one width comes back at another: a wide character
// that no longer has room for its right half comes back as a blank.
TEST(TerminalModel, ALineComingBackNarrowerDropsAWideCharacterCutAtTheEdge) {
    TerminalModel model;
    model.resize(20, 3);
    // Four lines on three rows push the first one, 20 columns wide, into the scrollback.
    model.feed(QByteArray(18, 'x').append("\xE4\xBD\xA0\r\nb\r\nc\r\nd"));  // "你" at 18, 19
    ASSERT_EQ(model.scrollbackLines(), 1);
    model.resize(19, 3);
    // The extra row brings that line back at 19 columns. Column 18 could hold just the left half
    // of the wide character, so it turns blank; trimming leaves the 18 x's.
    model.resize(19, 4);
    EXPECT_EQ(model.scrollbackLines(), 0);
    EXPECT_EQ(model.rowText(0).trimmed(), QString(18, u'x'));
    EXPECT_EQ(model.rowText(3), QStringLiteral("d"));
}

// A scroll region set before the screen shrank past its top: the next scroll moves the
// whole screen, as after any resize.
TEST(TerminalModel, AResizeEndsTheScrollRegion) {
    TerminalModel model;
    model.feed("\x1b[3rx");  // rows 3 to 24; the cursor goes home
    model.resize(2, 1);
    // "8" fills the second column beside the old "x", and the new "x" wraps. On a single row that
    // wrap has to scroll the screen, which a region starting at row 3 would not cover.
    model.feed("8x");  // the second character wraps onto the one row
    EXPECT_EQ(model.rowText(0).trimmed(), QStringLiteral("x"));
    EXPECT_EQ(model.cursor(), QPoint(1, 0));

    model.resize(10, 5);
    // Makes a region of rows 1 and 2 and puts the cursor beneath it. Were the region still in
    // force after the resize, the line feed on row 6 would scroll nothing and "last" would stay at
    // index 5.
    model.feed("\x1b[1;2r\x1b[5;1H");
    model.resize(10, 6);
    model.feed("\x1b[6;1Hlast\n");  // below the old region: the screen scrolls
    EXPECT_EQ(model.rowText(4), QStringLiteral("last"));
    EXPECT_EQ(model.rowText(5), QString());
}

struct RestoredCursorCase {
    const char* name;
    const char* saving;     // before the screen shrinks to 40 × 5
    const char* restoring;  // after it
};

class TerminalModelRestoredCursor : public ::testing::TestWithParam<RestoredCursorCase> {};

TEST_P(TerminalModelRestoredCursor, ACursorSavedBeforeTheScreenShrankComesBackOnTheScreen) {
    TerminalModel model;
    // Positions in the sequences count from 1, so this is column 69, row 19 in the model's terms,
    // outside the later 40 × 5 screen both ways.
    model.feed("\x1b[20;70H");
    model.feed(GetParam().saving);
    model.resize(40, 5);
    model.feed(GetParam().restoring);
    EXPECT_LT(model.cursor().y(), 5);
    EXPECT_LT(model.cursor().x(), 40);
    model.feed("x");
    settle();
    // Damage beyond row 5 would have a view draw rows that no longer exist.
    EXPECT_TRUE(model.damage().all || model.damage().endRow <= 5);
    EXPECT_TRUE(model.rowText(4).endsWith(QLatin1Char('x'))) << "on the last row";
    EXPECT_LT(model.cursor().y(), 5);
}

// Escape 7 and 8 save and restore the cursor; mode 1049 does so too as it enters and leaves the
// alternate screen, and the third case combines both. The literals are split because "\x1b7" would
// read as a single, longer hex escape.
INSTANTIATE_TEST_SUITE_P(Saved, TerminalModelRestoredCursor,
                         ::testing::Values(RestoredCursorCase{"SaveAndRestore",
                                                              "\x1b"
                                                              "7",
                                                              "\x1b"
                                                              "8"},
                                           RestoredCursorCase{"AlternateScreen", "\x1b[?1049h",
                                                              "\x1b[?1049l"},
                                           RestoredCursorCase{"AlternateScreenThenRestore",
                                                              "\x1b"
                                                              "7\x1b[?1049h",
                                                              "\x1b[?1049l\x1b"
                                                              "8"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalModel, ShrinkingBelowTheCursorKeepsItOnTheTopRow) {
    TerminalModel model;
    model.feed("hello\r\nworld\x1b[H");  // the cursor above the last row that shows something
    // The one row left shows the last line with text, "world", cut to "wo". The cursor's own line
    // has gone above the screen, so the cursor is held at row 0 and the "x" typed next replaces
    // the "w".
    model.resize(2, 1);
    EXPECT_EQ(model.cursor(), QPoint(0, 0));
    model.feed("x");
    EXPECT_EQ(model.rowText(0), QStringLiteral("xo"));
    EXPECT_EQ(model.cursor(), QPoint(1, 0));
}

TEST(TerminalModel, ManyChunksInOneTurnMakeOneChange) {
    TerminalModel model;
    QSignalSpy changes(&model, &TerminalModel::changed);
    for (int chunk = 0; chunk < 1000; ++chunk) model.feed("x");
    // The signal waits for the event loop, which does not run during the loop above; the rows
    // changed by the 1000 feeds are then reported together.
    EXPECT_EQ(changes.count(), 0) << "not while the chunks arrive";
    settle();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(model.damage().firstRow, 0);
    EXPECT_EQ(model.damage().endRow, 13);  // 1000 characters fill 12.5 rows of 80
}

TEST(TerminalModel, DamageNamesOnlyTheRowsThatChanged) {
    TerminalModel model;
    model.feed("\x1b[6;1H");
    // Lets the cursor's move from row 0 to row 5 be reported first; otherwise its old row would
    // belong to the damage checked below. `endRow` is one past the last changed row.
    settle();
    QSignalSpy changes(&model, &TerminalModel::changed);
    model.feed("written on row 5");
    settle();
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(model.damage().firstRow, 5);
    EXPECT_EQ(model.damage().endRow, 6);
    EXPECT_FALSE(model.damage().scrollback);
}

TEST(TerminalModel, CursorVisibilityFollowsTheRemoteSide) {
    TerminalModel model;
    EXPECT_TRUE(model.cursorVisible());
    model.feed("\x1b[?25l");
    // No settling is needed: the model's state is current when `feed` returns, and just the change
    // signal comes later.
    EXPECT_FALSE(model.cursorVisible());
    model.feed("\x1b[?25h");
    EXPECT_TRUE(model.cursorVisible());
}

// `bracketed` says whether the remote side has asked for pastes to be enclosed in markers. `bytes`
// is the whole of the single `input` signal expected, markers included.
struct PasteCase {
    const char* name;
    bool bracketed;
    QString text;
    QByteArray bytes;
};

class TerminalModelPaste : public ::testing::TestWithParam<PasteCase> {};

TEST_P(TerminalModelPaste, PasteSendsTheTextWithLineBreaksAsReturns) {
    const PasteCase& row = GetParam();
    TerminalModel model;
    if (row.bracketed) model.feed("\x1b[?2004h");
    QSignalSpy input(&model, &TerminalModel::input);
    model.paste(row.text);
    ASSERT_EQ(input.count(), 1);
    EXPECT_EQ(input.at(0).at(0).toByteArray(), row.bytes);
}

// "\n" and "\r\n" both become one "\r", as the Enter key sends. In the last case the escape
// character is taken out of the pasted text, so its "[201~" arrives as plain characters and the
// one real end marker is the model's own.
INSTANTIATE_TEST_SUITE_P(
    Paste, TerminalModelPaste,
    ::testing::Values(
        PasteCase{"Plain", false, QStringLiteral("ls -l\nwc 中\r\n"), "ls -l\rwc \xe4\xb8\xad\r"},
        PasteCase{"Bracketed", true, QStringLiteral("ls\nwc"), "\x1b[200~ls\rwc\x1b[201~"},
        PasteCase{"BracketedCannotBeEndedByThePastedText", true,
                  QStringLiteral("a\x1b[201~rm -rf x\n"), "\x1b[200~a[201~rm -rf x\r\x1b[201~"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalModel, BracketedPasteEndsWhenTheRemoteSideTurnsItOff) {
    TerminalModel model;
    // The later sequence in the same feed wins, so the paste goes out without markers.
    model.feed("\x1b[?2004h\x1b[?2004l");
    QSignalSpy input(&model, &TerminalModel::input);
    model.paste(QStringLiteral("x"));
    ASSERT_EQ(input.count(), 1);
    EXPECT_EQ(input.at(0).at(0).toByteArray(), QByteArray("x"));
}

TEST(TerminalModel, AnswersTheRemoteSidesQueriesAsInput) {
    TerminalModel model;
    model.feed("\x1b[5;7H");
    QSignalSpy input(&model, &TerminalModel::input);
    // The reply comes out of the same `input` signal as keys and pastes, before `feed` returns,
    // and counts rows and columns from 1 as the request for the position did.
    model.feed("\x1b[6n");  // where is the cursor?
    ASSERT_EQ(input.count(), 1);
    EXPECT_EQ(input.at(0).at(0).toByteArray(), QByteArray("\x1b[5;7R"));
}

}  // namespace
}  // namespace kestrovan::test
