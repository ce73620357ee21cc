#pragma once

// The terminal's screen model over libvterm: a grid of 80 × 24 cells at the start that
// interprets the remote side's output (xterm-256color), keeps 10,000 lines of scrollback,
// and turns keys and pastes into the bytes the remote side reads.
//
// Lines are numbered for readers as one text: 0 .. scrollbackLines() - 1 are the kept
// history, oldest first, then the screen's rows. `changed` comes at most once per turn of
// the event loop, however many chunks were fed in it; `damage()` tells what it covers.

#include "terminal/terminal_cell.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QPoint>
#include <QSize>

#include <memory>

namespace kestrovan {

class TerminalModel : public QObject {
    Q_OBJECT

public:
    static constexpr int kInitialColumns = 80;
    static constexpr int kInitialRows = 24;
    static constexpr int kScrollbackLines = 10000;

    // Keys that are not text; letters and other characters go through `sendText`.
    enum class Key {
        Enter,
        Tab,
        Backspace,
        Escape,
        Up,
        Down,
        Left,
        Right,
        Insert,
        Delete,
        Home,
        End,
        PageUp,
        PageDown,
        F1,
        F2,
        F3,
        F4,
        F5,
        F6,
        F7,
        F8,
        F9,
        F10,
        F11,
        F12,
    };

    // What the last `changed` covers: screen rows [firstRow, endRow), and whether the
    // scrollback changed (lines pushed, dropped or taken back) or the whole grid did.
    struct Damage {
        int firstRow = 0;
        int endRow = 0;
        bool scrollback = false;
        bool all = false;
    };

    explicit TerminalModel(QObject* parent = nullptr);
    ~TerminalModel() override;
    Q_DISABLE_COPY_MOVE(TerminalModel)

    // Bytes from the remote side; a UTF-8 sequence may be split across calls.
    void feed(QByteArrayView output);
    // Emits sizeChanged when the size changed. A terminal has at least 2 columns (a wide
    // character needs them; libvterm crashes printing one into a single column) and 1 row.
    static constexpr int kMinimumColumns = 2;
    void resize(int columns, int rows);
    int columns() const;
    int rows() const;
    // The size of one cell in pixels, for the pixel figures of sizeChanged.
    void setCellPixelSize(QSize size);

    int scrollbackLines() const;
    // Lines dropped from the top of the scrollback since the start.
    qint64 droppedLines() const;
    // Line `line` (history then screen) as exactly columns() cells.
    void lineCells(int line, TerminalLine& cells) const;
    TerminalCell screenCell(int row, int column) const;
    // An empty cell in the default colours.
    static TerminalCell blankCell();
    // The text of the screen's row, trailing blanks dropped.
    QString rowText(int row) const;
    // The text from `from` to `to` (both included), lines joined by "\n", each line's
    // trailing blanks dropped; a wide character is taken whole when either half is in range.
    QString text(TerminalPosition from, TerminalPosition to) const;
    // The line number of `line` as a TerminalPosition counts it.
    qint64 absoluteLine(int line) const { return droppedLines() + line; }

    // The cursor's column (x) and row (y) on the screen.
    QPoint cursor() const;
    bool cursorVisible() const;

    const Damage& damage() const { return m_damage; }

    void sendKey(Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Typed text; with Ctrl a letter (and @ [ \ ] ^ _ ? space) becomes its control
    // character, with Alt the bytes are prefixed with ESC.
    void sendText(const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Pasted text: line breaks sent as "\r"; wrapped in the bracketed-paste marks when
    // the remote side asked for them, with ESC taken out so the text cannot end them.
    void paste(const QString& text);
    // Reported to the remote side when it asked for focus events.
    void setFocused(bool focused);

    // Whether the remote side shows its alternate screen (a full-screen program).
    bool alternateScreen() const { return m_alternateScreen; }
    // Whether the remote side asked for mouse events.
    bool mouseReporting() const { return m_mouseReporting; }
    // Mouse events on a screen cell, reported as the remote side asked: button 1 to 3
    // (left, middle, right), 4 and 5 for the wheel up and down.
    void sendMouseMove(int row, int column, Qt::KeyboardModifiers modifiers);
    void sendMouseButton(int row, int column, int button, bool pressed,
                         Qt::KeyboardModifiers modifiers);

signals:
    void input(const QByteArray& bytes);
    void sizeChanged(int columns, int rows, int pixelWidth, int pixelHeight);
    void changed();

private:
    struct Terminal;
    friend struct Terminal;

    void noteDamage(int firstRow, int endRow);
    void noteScrollback();
    void scheduleChanged();
    void publishChanges();
    void flushInput();

    std::unique_ptr<Terminal> m_terminal;
    QByteArray m_pendingInput;
    // The start of a UTF-8 character whose last bytes have not come yet.
    QByteArray m_partialCharacter;
    QSize m_cellPixels;
    Damage m_damage;
    Damage m_nextDamage;
    bool m_changePending = false;
    bool m_cursorVisible = true;
    bool m_alternateScreen = false;
    bool m_mouseReporting = false;
};

}  // namespace kestrovan
