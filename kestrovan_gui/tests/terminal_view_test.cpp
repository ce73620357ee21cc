// The terminal widget driven like a user: keys and their bytes, paste, selection and
// copy across wide characters, the wheel and the scrollback, fitting the model to the
// widget, painting only what changed, and the colours on screen.

#include "terminal/terminal_view.h"
#include "common/test_clock.h"
#include "terminal/terminal_model.h"
#include "terminal/terminal_palette.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPaintEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace kestrovan::test {
namespace {

namespace palette = terminal_palette;
using namespace std::chrono_literals;

// Each test gets a shown and focused view over a model of its own, with time that passes when the
// test moves `clock`. Input goes in through Qt events and comes out of the model's `input` signal,
// while remote output is given to the model directly.
class TerminalViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view = std::make_unique<TerminalView>(&model);
        view->resize(820, 400);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->activateWindow();
        // Keys, the blinking and the solid cursor depend on the focus.
        view->setFocus();
        settle();
    }
    // Lets the model's change through and the view's frame pass, so the output is shown.
    void settle() {
        // The order matters: the model's posted change has to reach the view first, and then the
        // clock ends the frame in which the view may be holding it back.
        TestClock::settle();
        clock.advance(kFrame);
    }
    QWidget* viewport() const { return view->viewport(); }
    // The middle of a cell on the screen (bottom of the scrollback).
    QPoint cellCentre(int column, int row) const {
        // The middle keeps clear of cell borders, where rounding could pick a neighbour.
        const QSize cell = view->cellSize();
        return {column * cell.width() + cell.width() / 2, row * cell.height() + cell.height() / 2};
    }
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        // `buttons` is what is held down after the event, so a release passes NoButton. The event
        // goes to the viewport, where a scroll area receives its mouse input, and is handled
        // before `sendEvent` returns.
        QMouseEvent event(type, QPointF(at), viewport()->mapToGlobal(QPointF(at)), Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &event);
    }
    void drag(QPoint from, QPoint to) {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        mouse(QEvent::MouseMove, to, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    void wheel(int delta, QPoint at = QPoint(10, 10)) {
        // The angle counts eighths of a degree: 120 is one notch of a common wheel, and positive
        // values turn away from the user, towards older lines. The pixel delta stays empty, as
        // with a plain mouse.
        QWheelEvent event(QPointF(at), viewport()->mapToGlobal(QPointF(at)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport(), &event);
    }
    void feedLines(int count) {
        QByteArray output;
        // Numbering restarts at 0 with each call, so later calls repeat earlier texts. The closing
        // line break leaves the cursor on an empty row.
        for (int line = 0; line < count; ++line)
            output += "line " + QByteArray::number(line) + "\r\n";
        model.feed(output);
        settle();
    }

    static constexpr std::chrono::milliseconds kFrame{16};
    TestClock clock;
    TerminalModel model;
    // Declared last and so destroyed first, while the model it points to and the clock still
    // exist.
    std::unique_ptr<TerminalView> view;
};

// `text` is what the platform reports with the key. It is given apart from `key` because the two
// can disagree, as with AltGr or a Ctrl combination that comes without text.
struct KeyCase {
    const char* name;
    const char* before;  // output the remote side sent first
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    QByteArray bytes;
};

// The fixture is already a gtest Test, so the parameter comes from the interface class alone;
// `TestWithParam` would bring in a second Test base.
class TerminalViewKeys : public TerminalViewTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(TerminalViewKeys, AKeyPressSendsItsBytes) {
    const KeyCase& row = GetParam();
    // Modes such as application cursor keys take effect during the feed, so the key pressed below
    // is encoded under them.
    model.feed(row.before);
    QSignalSpy input(&model, &TerminalModel::input);
    QTest::sendKeyEvent(QTest::Press, view.get(), row.key, row.text, row.modifiers);
    QByteArray sent;
    // Joined because a key's bytes may arrive in more than one signal; the test fixes the bytes
    // and not how they are divided.
    for (const QVariantList& bytes : input) sent += bytes.at(0).toByteArray();
    EXPECT_EQ(sent, row.bytes) << sent.toHex(' ').toStdString();
}

const Qt::KeyboardModifiers kNone = Qt::NoModifier;
const Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
const Qt::KeyboardModifiers kAlt = Qt::AltModifier;
const Qt::KeyboardModifiers kShift = Qt::ShiftModifier;

// Backspace sends 0x7f although its text is "\b". In "1;5D" the 5 is 1 plus 4 for Ctrl. Ctrl with
// a letter works without text: C is 0x43, and its low five bits are 3. Ctrl+Alt+B puts an escape
// before 0x02, but Ctrl+Alt with printable text is taken as AltGr, so "@" and "€" go out
// unprefixed. Ctrl+Space needs the counted QByteArray constructor, since a string literal would
// end at the zero byte.
INSTANTIATE_TEST_SUITE_P(
    Keys, TerminalViewKeys,
    ::testing::Values(
        KeyCase{"Enter", "", Qt::Key_Return, kNone, QStringLiteral("\r"), "\r"},
        KeyCase{"KeypadEnter", "", Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r"), "\r"},
        KeyCase{"Backspace", "", Qt::Key_Backspace, kNone, QStringLiteral("\b"), "\x7f"},
        KeyCase{"Tab", "", Qt::Key_Tab, kNone, QStringLiteral("\t"), "\t"},
        KeyCase{"ShiftTab", "", Qt::Key_Backtab, kShift, QString(), "\x1b[Z"},
        KeyCase{"Escape", "", Qt::Key_Escape, kNone, QStringLiteral("\x1b"), "\x1b"},
        KeyCase{"Up", "", Qt::Key_Up, kNone, QString(), "\x1b[A"},
        KeyCase{"UpInApplicationCursorMode", "\x1b[?1h", Qt::Key_Up, kNone, QString(), "\x1bOA"},
        KeyCase{"CtrlLeft", "", Qt::Key_Left, kCtrl, QString(), "\x1b[1;5D"},
        KeyCase{"Home", "", Qt::Key_Home, kNone, QString(), "\x1b[H"},
        KeyCase{"End", "", Qt::Key_End, kNone, QString(), "\x1b[F"},
        KeyCase{"PageUp", "", Qt::Key_PageUp, kNone, QString(), "\x1b[5~"},
        KeyCase{"PageDown", "", Qt::Key_PageDown, kNone, QString(), "\x1b[6~"},
        KeyCase{"Delete", "", Qt::Key_Delete, kNone, QString(), "\x1b[3~"},
        KeyCase{"F1", "", Qt::Key_F1, kNone, QString(), "\x1bOP"},
        KeyCase{"F5", "", Qt::Key_F5, kNone, QString(), "\x1b[15~"},
        KeyCase{"F12", "", Qt::Key_F12, kNone, QString(), "\x1b[24~"},
        KeyCase{"Letter", "", Qt::Key_A, kNone, QStringLiteral("a"), "a"},
        KeyCase{"ShiftedLetter", "", Qt::Key_A, kShift, QStringLiteral("A"), "A"},
        KeyCase{"ShiftSpace", "", Qt::Key_Space, kShift, QStringLiteral(" "), " "},
        KeyCase{"CtrlC", "", Qt::Key_C, kCtrl, QStringLiteral("\x03"), "\x03"},
        KeyCase{"CtrlCWithoutText", "", Qt::Key_C, kCtrl, QString(), "\x03"},
        KeyCase{"CtrlD", "", Qt::Key_D, kCtrl, QStringLiteral("\x04"), "\x04"},
        KeyCase{"CtrlI", "", Qt::Key_I, kCtrl, QStringLiteral("\t"), "\t"},
        KeyCase{"CtrlBracket", "", Qt::Key_BracketLeft, kCtrl, QStringLiteral("\x1b"), "\x1b"},
        KeyCase{"CtrlSpace", "", Qt::Key_Space, kCtrl, QStringLiteral(" "), QByteArray(1, '\0')},
        KeyCase{"AltX", "", Qt::Key_X, kAlt, QStringLiteral("x"), "\x1bx"},
        KeyCase{"CtrlAltB", "", Qt::Key_B, kCtrl | kAlt, QString(), "\x1b\x02"},
        KeyCase{"AltGrAt", "", Qt::Key_At, kCtrl | kAlt, QStringLiteral("@"), "@"},
        KeyCase{"AltGrEuro", "", Qt::Key_E, kCtrl | kAlt, QStringLiteral("€"), "\xe2\x82\xac"},
        KeyCase{"CjkCharacter", "", Qt::Key_unknown, kNone, QStringLiteral("中"), "\xe4\xb8\xad"},
        KeyCase{"Emoji", "", Qt::Key_unknown, kNone, QStringLiteral("😀"), "\xf0\x9f\x98\x80"},
        KeyCase{"ModifierAlone", "", Qt::Key_Shift, kShift, QString(), ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TerminalViewTest, InputMethodTextIsSentAsUtf8) {
    QSignalSpy input(&model, &TerminalModel::input);
    QInputMethodEvent commit;
    // Committed text comes without a key event, so it takes a path of its own to the `input`
    // signal.
    commit.setCommitString(QStringLiteral("你好"));
    QApplication::sendEvent(view.get(), &commit);
    ASSERT_EQ(input.count(), 1);
    EXPECT_EQ(input.at(0).at(0).toByteArray(), QStringLiteral("你好").toUtf8());
}

TEST_F(TerminalViewTest, TextBeingComposedIsShownAtTheCursorAndNotSent) {
    model.feed("\x1b[3;5H");
    settle();
    QSignalSpy input(&model, &TerminalModel::input);
    // Compares one pixel, so it tells the two states apart only while the cursor is lit; the
    // assertion that follows makes sure of that. The sequence "3;5H" counts from 1 and means
    // column 4, row 2 here.
    const auto composingShown = [&] {
        // The cursor's cell: the block cursor's colour, or the composition over it.
        return viewport()->grab().toImage().pixel(cellCentre(4, 2)) != palette::kCursor;
    };
    ASSERT_FALSE(composingShown());
    QInputMethodEvent composing(QStringLiteral("zhong"), {});
    QApplication::sendEvent(view.get(), &composing);
    EXPECT_TRUE(composingShown());
    EXPECT_EQ(input.count(), 0);
    // A commit without composing text ends the composition. Nothing echoes the character back to
    // the model, so the cursor stays in its cell and shows again.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("中"));
    QApplication::sendEvent(view.get(), &commit);
    EXPECT_FALSE(composingShown());
    ASSERT_EQ(input.count(), 1);
    EXPECT_EQ(input.at(0).at(0).toByteArray(), QByteArray("\xe4\xb8\xad"));
}

TEST_F(TerminalViewTest, CtrlShiftVPastesTheClipboardBracketedWhenAskedFor) {
    QApplication::clipboard()->setText(QStringLiteral("echo 1\necho 2"));
    QSignalSpy input(&model, &TerminalModel::input);
    QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    // A single signal: the shortcut pastes and sends no control character for Ctrl+V besides.
    ASSERT_EQ(input.count(), 1);
    EXPECT_EQ(input.at(0).at(0).toByteArray(), QByteArray("echo 1\recho 2"));
    // The same clipboard and shortcut now give the enclosed form, since the mode is looked up at
    // the time of the paste.
    model.feed("\x1b[?2004h");
    QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(input.count(), 2);
    EXPECT_EQ(input.at(1).at(0).toByteArray(), QByteArray("\x1b[200~echo 1\recho 2\x1b[201~"));
}

TEST_F(TerminalViewTest, DraggingSelectsAndCtrlShiftCCopiesWideCharactersWhole) {
    model.feed(
        "ab\xe4\xb8\xad\xe6\x96\x87"
        "cd");  // ab中文cd: 中 on columns 2-3, 文 on 4-5
    settle();
    struct Case {
        int from, to;
        QString text;
    };
    // The letters stand on columns 0, 1, 6 and 7. Ending on column 3 or starting on column 5
    // touches just the right half of a wide character and still takes it whole. The third drag
    // runs backwards, from "c" to the right half of 中, and gives its text in reading order.
    for (const Case& row :
         {Case{1, 3, QStringLiteral("b中")}, Case{5, 6, QStringLiteral("文c")},
          Case{6, 3, QStringLiteral("中文c")}, Case{0, 7, QStringLiteral("ab中文cd")}}) {
        drag(cellCentre(row.from, 0), cellCentre(row.to, 0));
        ASSERT_TRUE(view->hasSelection());
        // Emptied so that text left by the previous case cannot pass for this one's copy.
        QApplication::clipboard()->clear();
        QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), row.text) << row.from << " to " << row.to;
    }
}

TEST_F(TerminalViewTest, SelectionAcrossLinesJoinsThemWithLineBreaks) {
    model.feed("first line   \r\nsecond");
    settle();
    // Starts at the "l" of "line" and ends on the "c" of "second", that cell included. The blanks
    // at the end of the first line are left out, and the lines are joined by "\n" alone.
    drag(cellCentre(6, 0), cellCentre(2, 1));
    EXPECT_EQ(view->selectedText(), QStringLiteral("line\nsec"));
}

TEST_F(TerminalViewTest, AClickWithoutADragSelectsNothing) {
    model.feed("text");
    settle();
    // The helper sends a move as well, within the same cell. It must not count as a drag, or the
    // click would select that one character.
    drag(cellCentre(1, 0), cellCentre(1, 0));
    EXPECT_FALSE(view->hasSelection());
}

TEST_F(TerminalViewTest, DoubleClickSelectsAWord) {
    model.feed("cat /var/log/syslog.1 (\xe4\xb8\xad\xe6\x96\x87) end");
    settle();
    // Column 9 is the "l" of "log" in a word that covers columns 4 to 20: slashes and dots belong
    // to words.
    QTest::mouseDClick(viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(9, 0));
    EXPECT_EQ(view->selectedText(), QStringLiteral("/var/log/syslog.1"));
    // Column 26 is the right half of 文. The brackets on columns 22 and 27 end the word.
    QTest::mouseDClick(viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(26, 0));
    EXPECT_EQ(view->selectedText(), QStringLiteral("中文"));
}

TEST_F(TerminalViewTest, ATripleClickSelectsTheLineButNotLaterOrElsewhere) {
    model.feed("first words here\r\nsecond line");
    settle();
    const auto tripleClick = [&](int row, std::chrono::milliseconds pause) {
        // The double click selects a word, and a third press soon enough widens that to the line.
        // The pause passes on the test clock, so the test itself does not wait.
        QTest::mouseDClick(viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(7, row));
        clock.advance(pause);
        QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(7, row));
        QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(7, row));
    };
    tripleClick(0, 100ms);
    EXPECT_EQ(view->selectedText(), QStringLiteral("first words here"));
    // After two seconds the press is a new single click, which also clears the word selected by
    // the double click.
    tripleClick(1, 2000ms);
    EXPECT_FALSE(view->hasSelection()) << "too late: an ordinary click";
}

TEST_F(TerminalViewTest, TheContextMenuCopiesTheSelection) {
    model.feed("copied by the menu");
    settle();
    drag(cellCentre(0, 0), cellCentre(5, 0));
    QContextMenuEvent event(QContextMenuEvent::Mouse, cellCentre(2, 0),
                            viewport()->mapToGlobal(cellCentre(2, 0)));
    // Returns with the menu still open, so the test can find it as a child of the view and use it;
    // a menu that ran its own event loop would block here.
    QApplication::sendEvent(viewport(), &event);
    auto* menu = view->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    QAction* copy = menu->actions().at(0);
    EXPECT_TRUE(copy->isEnabled());
    copy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("copied"));
    menu->close();
}

TEST_F(TerminalViewTest, TheWheelMovesIntoTheScrollbackAndTypingReturnsToTheBottom) {
    feedLines(200);
    ASSERT_GT(model.scrollbackLines(), 0);
    ASSERT_TRUE(view->atBottom());
    // `topLine` counts from the oldest line kept, so at the bottom it equals the number of lines
    // in the scrollback.
    ASSERT_EQ(view->topLine(), model.scrollbackLines());
    wheel(120);
    const int scrolledTo = view->topLine();
    EXPECT_LT(scrolledTo, model.scrollbackLines());
    EXPECT_FALSE(view->atBottom());

    // New output leaves the reader where they are.
    feedLines(5);
    // Holds because the scrollback is far from full: five lines are added at its end and none is
    // dropped at its start, so the same index still means the same line.
    EXPECT_EQ(view->topLine(), scrolledTo);

    // Nothing echoes the key here, so the return to the bottom comes from the key press and not
    // from new output.
    QTest::keyClick(view.get(), Qt::Key_A);
    EXPECT_TRUE(view->atBottom());
    EXPECT_EQ(view->topLine(), model.scrollbackLines());
}

TEST_F(TerminalViewTest, AReaderInTheScrollbackStaysOnTheirLinesWhileTheOldestAreDropped) {
    feedLines(TerminalModel::kScrollbackLines + 100);
    ASSERT_EQ(model.scrollbackLines(), TerminalModel::kScrollbackLines);
    // The scroll bar's value is the index of the top line, here about halfway through a full
    // scrollback.
    view->verticalScrollBar()->setValue(5000);
    const qint64 firstShown = model.absoluteLine(view->topLine());
    const QString shown = model.text({firstShown, 0}, {firstShown, model.columns() - 1});
    feedLines(40);  // 40 more lines drop the 40 oldest
    // With the scrollback full, each new line pushes out an old one and moves the rest down by one
    // index. The view has to follow from 5000 to 4960 to keep showing the same absolute line.
    EXPECT_EQ(view->topLine(), 5000 - 40);
    EXPECT_EQ(model.absoluteLine(view->topLine()), firstShown);
    EXPECT_EQ(model.text({firstShown, 0}, {firstShown, model.columns() - 1}), shown);
}

TEST_F(TerminalViewTest, TheCursorBlinksWhileFocusedAndTypingShowsItAgain) {
    model.feed("\x1b[2;3H");
    settle();
    const QPoint centre = cellCentre(2, 1);
    const auto shown = [&] {
        return viewport()->grab().toImage().pixel(centre) == palette::kCursor;
    };
    EXPECT_TRUE(shown());
    // The cursor is lit for half a second and dark for the next.
    clock.advance(500ms);
    EXPECT_FALSE(shown());
    clock.advance(500ms);
    EXPECT_TRUE(shown());
    clock.advance(500ms);
    ASSERT_FALSE(shown());
    // Pressed in the dark half, so a lit cursor can come just from the key restarting the blink.
    // With no echo the cursor also stays in the cell being looked at.
    QTest::keyClick(view.get(), Qt::Key_Right);
    EXPECT_TRUE(shown());
}

TEST_F(TerminalViewTest, OnTheAlternateScreenTheWheelSendsArrowKeys) {
    feedLines(100);
    model.feed("\x1b[?1049h");  // a full-screen program such as less
    settle();
    // The scrollback of the normal screen is still there, so an unchanged top line shows that the
    // wheel did not scroll it.
    const int top = view->topLine();
    QSignalSpy input(&model, &TerminalModel::input);
    wheel(120);
    // A notch is worth three arrow keys. Two half notches of -60 add up to one, so together they
    // give three Downs and no part of the turn is lost.
    wheel(-60);
    wheel(-60);
    QByteArray sent;
    for (const QVariantList& bytes : input) sent += bytes.at(0).toByteArray();
    EXPECT_EQ(sent, QByteArray("\x1b[A\x1b[A\x1b[A\x1b[B\x1b[B\x1b[B"));
    EXPECT_EQ(view->topLine(), top);
}

TEST_F(TerminalViewTest, WhenTheRemoteSideAsksForTheMouseItGetsClicksAndTheWheel) {
    model.feed("some text\x1b[?1000h\x1b[?1006h");  // button events, SGR form
    settle();
    QSignalSpy input(&model, &TerminalModel::input);
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(3, 2));
    wheel(-120, cellCentre(5, 1));
    QByteArray sent;
    for (const QVariantList& bytes : input) sent += bytes.at(0).toByteArray();
    // Reports count from 1: the click on column 3, row 2 is sent as 4;3, with "M" for the press
    // and "m" for the release. Button 65 is the wheel turned down, at column 5, row 1, and has no
    // release.
    EXPECT_EQ(sent, QByteArray("\x1b[<0;4;3M\x1b[<0;4;3m\x1b[<65;6;2M"));
    EXPECT_FALSE(view->hasSelection());

    // Shift still selects.
    input.clear();
    // Built by hand because the fixture's helper sends no modifiers. With Shift the drag belongs
    // to the view, and the remote side gets none of it.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(cellCentre(0, 0)),
                      viewport()->mapToGlobal(QPointF(cellCentre(0, 0))), Qt::LeftButton,
                      Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(viewport(), &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(cellCentre(3, 0)),
                     viewport()->mapToGlobal(QPointF(cellCentre(3, 0))), Qt::NoButton,
                     Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(viewport(), &move);
    EXPECT_EQ(view->selectedText(), QStringLiteral("some"));
    EXPECT_EQ(input.count(), 0);
}

TEST_F(TerminalViewTest, ShiftPageUpPagesThroughTheScrollbackWithoutSendingAnything) {
    feedLines(200);
    QSignalSpy input(&model, &TerminalModel::input);
    QTest::keyClick(view.get(), Qt::Key_PageUp, Qt::ShiftModifier);
    // One page is the full height of the screen, with no line shown twice.
    EXPECT_EQ(view->topLine(), model.scrollbackLines() - model.rows());
    QTest::keyClick(view.get(), Qt::Key_PageDown, Qt::ShiftModifier);
    EXPECT_TRUE(view->atBottom());
    EXPECT_EQ(input.count(), 0);
}

TEST_F(TerminalViewTest, TheModelFitsTheWidgetAndAResizeSendsOneSizeChange) {
    const QSize cell = view->cellSize();
    EXPECT_EQ(model.columns(), viewport()->width() / cell.width());
    EXPECT_EQ(model.rows(), viewport()->height() / cell.height());
    QSignalSpy sizes(&model, &TerminalModel::sizeChanged);
    // Both dimensions change, by five columns and three rows, yet one signal must carry them: the
    // remote side should see a single new size.
    view->resize(view->width() + 5 * cell.width(), view->height() - 3 * cell.height());
    settle();
    ASSERT_EQ(sizes.count(), 1);
    // Worked out from the viewport, since the scroll bar takes part of the widget's width.
    // Division drops partly visible cells, and the pixel size in the signal covers whole cells
    // alone.
    const int columns = viewport()->width() / cell.width();
    const int rows = viewport()->height() / cell.height();
    EXPECT_EQ(sizes.at(0),
              (QVariantList{columns, rows, columns * cell.width(), rows * cell.height()}));
    EXPECT_EQ(view->verticalScrollBar()->width(), TerminalView::kScrollBarWidth);
}

// Gathers the regions of the paint events sent to the widget it is installed on. Returning false
// lets the widget paint as usual.
class PaintRecorder : public QObject {
public:
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

TEST_F(TerminalViewTest, OutputOnOneRowRepaintsOnlyThatRow) {
    model.feed("\x1b[6;1H");
    // The cursor's move is painted before recording starts; its old row would otherwise widen the
    // recorded region.
    settle();
    PaintRecorder recorder;
    viewport()->installEventFilter(&recorder);
    model.feed("written on row 5");
    // Paint events come later through the event loop, so this keeps running it until one arrives.
    // The clock need not move, as a change after a quiet time is painted at once.
    QTRY_VERIFY(!recorder.painted.isEmpty());
    const int height = view->cellSize().height();
    EXPECT_EQ(recorder.painted.boundingRect(), QRect(0, 5 * height, viewport()->width(), height));
}

TEST_F(TerminalViewTest, OutputStreamingInIsPaintedOncePerFrame) {
    PaintRecorder recorder;
    viewport()->installEventFilter(&recorder);
    model.feed("\x1b[2;1Hfirst");
    TestClock::settle();
    QTRY_VERIFY(!recorder.painted.isEmpty());  // the first change at once

    // From here on the frame opened by the first paint is running, and further changes have to
    // wait for its end.
    recorder.painted = QRegion();
    model.feed("\x1b[3;1Hsecond");
    TestClock::settle();
    model.feed("\x1b[4;1Hthird");
    TestClock::settle();
    // Real time passes beyond a frame's length while the test clock stands still, so a paint seen
    // here would not have waited for the frame.
    QTest::qWait(20);
    EXPECT_TRUE(recorder.painted.isEmpty()) << "not before the frame ends";
    clock.advance(kFrame);
    QTRY_VERIFY(!recorder.painted.isEmpty());
    const int height = view->cellSize().height();
    // The cursor left row 1, and the words stand on rows 2 and 3, which makes three rows starting
    // at row 1.
    EXPECT_EQ(recorder.painted.boundingRect(),
              QRect(0, 1 * height, viewport()->width(), 3 * height))
        << "both changes, and the cursor's old row, in one paint";
}

TEST_F(TerminalViewTest, CellsArePaintedInTheirColours) {
    // Two blanks of each kind: red on columns 0 and 1, the default background on 2 and 3, and a
    // true colour on 4 and 5, where 10, 200, 30 is 0AC81E.
    model.feed("\x1b[41m  \x1b[0m  \x1b[48;2;10;200;30m  ");
    settle();
    const QImage image = viewport()->grab().toImage();
    const auto colourAt = [&](int column) {
        // The grabbed image is in device pixels and the cell positions are in logical ones, so the
        // position is scaled by the ratio.
        return image.pixel(image.devicePixelRatio() * QPointF(cellCentre(column, 0)).toPoint());
    };
    EXPECT_EQ(colourAt(0), palette::kAnsi[1]);
    EXPECT_EQ(colourAt(3), palette::kBackground);
    EXPECT_EQ(colourAt(5), 0xFF0AC81EU);
    // The bottom right corner may lie outside the last whole cell and must still have the
    // terminal's background.
    EXPECT_EQ(image.pixel(image.width() - 2, image.height() - 2), palette::kBackground);
}

TEST_F(TerminalViewTest, TheCursorIsABlockWithTheFocusAndHollowWithout) {
    model.feed("\x1b[3;5H");
    settle();
    const QSize cell = view->cellSize();
    const auto image = [&] { return viewport()->grab().toImage(); };
    const QPoint centre = cellCentre(4, 2);
    EXPECT_EQ(image().pixel(centre), palette::kCursor);
    view->clearFocus();
    settle();
    const QImage unfocused = image();
    // A hollow cursor shows the cell's own background in the middle; the pixel checked next lies
    // on the cell's left edge, where its outline runs.
    EXPECT_EQ(unfocused.pixel(centre), palette::kBackground);
    EXPECT_EQ(unfocused.pixel(4 * cell.width(), 2 * cell.height() + cell.height() / 2),
              palette::kCursor);
}

}  // namespace
}  // namespace kestrovan::test
