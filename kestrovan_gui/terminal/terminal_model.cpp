#include "terminal/terminal_model.h"

#include "terminal/terminal_palette.h"
#include "terminal/terminal_scrollback.h"

#include <vterm.h>

#include <algorithm>
#include <utility>

namespace kestrovan {

namespace {

// libvterm marks the right half of a wide character with this code point.
constexpr uint32_t kWideContinuation = 0xFFFFFFFF;
constexpr char kEscape = '\x1b';

VTermColor rgbColour(QRgb rgb) {
    VTermColor colour;
    vterm_color_rgb(&colour, static_cast<uint8_t>(qRed(rgb)), static_cast<uint8_t>(qGreen(rgb)),
                    static_cast<uint8_t>(qBlue(rgb)));
    return colour;
}

// The xterm-256color palette: the 16 ANSI colours, the 6 × 6 × 6 cube and the grey ramp
// (libvterm's own cube and ramp use other levels than xterm's).
QRgb paletteColour(uint8_t index) {
    if (index < terminal_palette::kAnsi.size()) return terminal_palette::kAnsi[index];
    if (index >= 232) {
        const int grey = 8 + 10 * (index - 232);
        return qRgb(grey, grey, grey);
    }
    const int cube = index - 16;
    const auto level = [](int step) { return step == 0 ? 0 : 55 + 40 * step; };
    return qRgb(level(cube / 36), level(cube / 6 % 6), level(cube % 6));
}

QRgb toRgb(VTermColor colour) {
    if (VTERM_COLOR_IS_INDEXED(&colour)) return paletteColour(colour.indexed.idx);
    return qRgb(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
}

// libvterm decodes five- and six-byte sequences and ones above U+10FFFF into numbers that
// are no character; they show as the replacement character.
char32_t character(uint32_t codepoint) {
    const bool valid = codepoint <= 0x10FFFF && (codepoint < 0xD800 || codepoint > 0xDFFF);
    return valid ? char32_t(codepoint) : char32_t(0xFFFD);
}

TerminalCell toCell(const VTermScreenCell& in) {
    TerminalCell out;
    if (in.chars[0] == kWideContinuation) {
        out.width = 0;
    } else {
        out.ch = character(in.chars[0]);
        out.combining = in.chars[0] != 0 ? character(in.chars[1]) : 0;
        out.width = in.width == 2 ? 2 : 1;
    }
    quint8 attributes = 0;
    if (in.attrs.bold) attributes |= TerminalCell::Bold;
    if (in.attrs.italic) attributes |= TerminalCell::Italic;
    if (in.attrs.underline != VTERM_UNDERLINE_OFF) attributes |= TerminalCell::Underline;
    if (in.attrs.reverse) attributes |= TerminalCell::Reverse;
    if (in.attrs.strike) attributes |= TerminalCell::Strike;
    if (VTERM_COLOR_IS_DEFAULT_FG(&in.fg)) {
        attributes |= TerminalCell::DefaultForeground;
        out.foreground = terminal_palette::kForeground;
    } else {
        out.foreground = toRgb(in.fg);
    }
    if (VTERM_COLOR_IS_DEFAULT_BG(&in.bg)) {
        attributes |= TerminalCell::DefaultBackground;
        out.background = terminal_palette::kBackground;
    } else {
        out.background = toRgb(in.bg);
    }
    out.attributes = attributes;
    return out;
}

bool isBlank(const VTermScreenCell& cell) {
    return cell.chars[0] == 0 && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) && !cell.attrs.reverse &&
           cell.attrs.underline == VTERM_UNDERLINE_OFF && !cell.attrs.strike;
}

VTermScreenCell toVtermCell(const TerminalCell& in) {
    VTermScreenCell out{};
    if (in.isContinuation()) {
        out.chars[0] = kWideContinuation;
    } else {
        out.chars[0] = in.ch;
        out.chars[1] = in.ch != 0 ? in.combining : 0;
    }
    out.width = static_cast<char>(in.width == 2 ? 2 : 1);
    out.attrs.bold = in.has(TerminalCell::Bold);
    out.attrs.italic = in.has(TerminalCell::Italic);
    out.attrs.underline = in.has(TerminalCell::Underline) ? VTERM_UNDERLINE_SINGLE : 0;
    out.attrs.reverse = in.has(TerminalCell::Reverse);
    out.attrs.strike = in.has(TerminalCell::Strike);
    out.fg = rgbColour(in.foreground);
    if (in.has(TerminalCell::DefaultForeground)) out.fg.type |= VTERM_COLOR_DEFAULT_FG;
    out.bg = rgbColour(in.background);
    if (in.has(TerminalCell::DefaultBackground)) out.bg.type |= VTERM_COLOR_DEFAULT_BG;
    return out;
}

VTermModifier toVtermModifier(Qt::KeyboardModifiers modifiers) {
    int mod = VTERM_MOD_NONE;
    if (modifiers & Qt::ShiftModifier) mod |= VTERM_MOD_SHIFT;
    if (modifiers & Qt::AltModifier) mod |= VTERM_MOD_ALT;
    if (modifiers & Qt::ControlModifier) mod |= VTERM_MOD_CTRL;
    return static_cast<VTermModifier>(mod);
}

VTermKey toVtermKey(TerminalModel::Key key) {
    using Key = TerminalModel::Key;
    switch (key) {
        case Key::Enter:
            return VTERM_KEY_ENTER;
        case Key::Tab:
            return VTERM_KEY_TAB;
        case Key::Backspace:
            return VTERM_KEY_BACKSPACE;
        case Key::Escape:
            return VTERM_KEY_ESCAPE;
        case Key::Up:
            return VTERM_KEY_UP;
        case Key::Down:
            return VTERM_KEY_DOWN;
        case Key::Left:
            return VTERM_KEY_LEFT;
        case Key::Right:
            return VTERM_KEY_RIGHT;
        case Key::Insert:
            return VTERM_KEY_INS;
        case Key::Delete:
            return VTERM_KEY_DEL;
        case Key::Home:
            return VTERM_KEY_HOME;
        case Key::End:
            return VTERM_KEY_END;
        case Key::PageUp:
            return VTERM_KEY_PAGEUP;
        case Key::PageDown:
            return VTERM_KEY_PAGEDOWN;
        default:
            break;
    }
    const int function = static_cast<int>(key) - static_cast<int>(Key::F1) + 1;
    return static_cast<VTermKey>(VTERM_KEY_FUNCTION(function));
}

// The control character that Ctrl with `ch` types, or -1 when there is none.
int controlCharacter(char32_t ch) {
    if (ch >= 'a' && ch <= 'z') return static_cast<int>(ch - 'a' + 1);
    if (ch >= '@' && ch <= '_') return static_cast<int>(ch & 0x1f);
    switch (ch) {
        case ' ':
        case '2':
            return 0;
        case '/':
            return 0x1f;
        case '?':
            return 0x7f;
        default:
            return -1;
    }
}

}  // namespace

struct TerminalModel::Terminal {
    explicit Terminal(TerminalModel* owner) : model(owner), scrollback(kScrollbackLines) {
        vt = vterm_new(kInitialRows, kInitialColumns);
        vterm_set_utf8(vt, 1);
        vterm_output_set_callback(vt, &Terminal::onOutput, this);
        state = vterm_obtain_state(vt);
        screen = vterm_obtain_screen(vt);
        const VTermColor foreground = rgbColour(terminal_palette::kForeground);
        const VTermColor background = rgbColour(terminal_palette::kBackground);
        vterm_state_set_default_colors(state, &foreground, &background);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
        // libvterm repeats the last character for "CSI b" and loops for ever when there
        // was none: a blank printed and erased gives it one, and leaves nothing on screen.
        write(" \r\x1b[K");
        // Only now: the model is not yet complete while the reset reports its damage.
        vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_SCROLL);
        vterm_screen_set_callbacks(screen, &kCallbacks, this);
    }
    ~Terminal() { vterm_free(vt); }
    Q_DISABLE_COPY_MOVE(Terminal)

    static Terminal* self(void* user) { return static_cast<Terminal*>(user); }

    static void onOutput(const char* bytes, size_t length, void* user) {
        self(user)->model->m_pendingInput.append(bytes, static_cast<qsizetype>(length));
    }
    static int onDamage(VTermRect rect, void* user) {
        self(user)->model->noteDamage(rect.start_row, rect.end_row);
        return 1;
    }
    static int onMoveRect(VTermRect dest, VTermRect src, void* user) {
        self(user)->model->noteDamage(std::min(dest.start_row, src.start_row),
                                      std::max(dest.end_row, src.end_row));
        return 1;
    }
    static int onMoveCursor(VTermPos pos, VTermPos oldpos, int visible, void* user) {
        Terminal* terminal = self(user);
        TerminalModel* model = terminal->model;
        model->noteDamage(oldpos.row, oldpos.row + 1);
        // libvterm keeps a saved cursor (ESC 7) as it was when saved, also after the
        // screen shrank, and ESC 8 puts the cursor back there, below or beside the screen.
        if (terminal->placeCursorOnScreen(pos)) return 1;
        model->m_cursorVisible = visible != 0;
        model->noteDamage(pos.row, pos.row + 1);
        return 1;
    }
    // Moves a cursor at `pos` that is off the screen to the nearest cell, as a terminal of
    // that size would have it: everything printed there would land outside the grid.
    // Whether it had to; the move comes back through onMoveCursor with a position on screen.
    bool placeCursorOnScreen(VTermPos pos) {
        int rows = 0, columns = 0;
        vterm_get_size(vt, &rows, &columns);
        if (placingCursor || (pos.row >= 0 && pos.row < rows && pos.col >= 0 && pos.col < columns))
            return false;
        placingCursor = true;
        write(cursorMove(pos, rows, columns));
        placingCursor = false;
        return true;
    }
    // The sequence that puts the cursor on the cell nearest to `pos`.
    static QByteArray cursorMove(VTermPos pos, int rows, int columns) {
        return "\x1b[" + QByteArray::number(std::clamp(pos.row, 0, rows - 1) + 1) + ';' +
               QByteArray::number(std::clamp(pos.col, 0, columns - 1) + 1) + 'H';
    }
    void write(QByteArrayView bytes) {
        vterm_input_write(vt, bytes.data(), static_cast<size_t>(bytes.size()));
    }

    static int onSetTermProp(VTermProp prop, VTermValue* value, void* user) {
        TerminalModel* model = self(user)->model;
        if (prop == VTERM_PROP_CURSORVISIBLE) {
            model->m_cursorVisible = value->boolean != 0;
            VTermPos cursor;
            vterm_state_get_cursorpos(self(user)->state, &cursor);
            model->noteDamage(cursor.row, cursor.row + 1);
        } else if (prop == VTERM_PROP_ALTSCREEN || prop == VTERM_PROP_REVERSE) {
            if (prop == VTERM_PROP_ALTSCREEN) model->m_alternateScreen = value->boolean != 0;
            model->m_nextDamage.all = true;
            model->scheduleChanged();
        } else if (prop == VTERM_PROP_MOUSE) {
            model->m_mouseReporting = value->number != VTERM_PROP_MOUSE_NONE;
        }
        return 1;
    }
    static int onResize(int, int, void* user) {
        self(user)->model->m_nextDamage.all = true;
        self(user)->model->scheduleChanged();
        return 1;
    }
    static int onPushLine(int columns, const VTermScreenCell* cells, void* user) {
        Terminal* terminal = self(user);
        // Only up to the last cell that shows something: the rest is kept as blank anyway.
        int used = columns;
        while (used > 0 && isBlank(cells[used - 1])) --used;
        TerminalLine line = terminal->scrollback.takeSpare();
        line.reserve(static_cast<size_t>(used));
        for (int column = 0; column < used; ++column) line.push_back(toCell(cells[column]));
        terminal->scrollback.push(std::move(line));
        terminal->model->noteScrollback();
        return 1;
    }
    static int onPopLine(int columns, VTermScreenCell* cells, void* user) {
        Terminal* terminal = self(user);
        if (terminal->scrollback.size() == 0) return 0;
        const TerminalLine line = terminal->scrollback.popNewest();
        const VTermScreenCell blank = toVtermCell(terminal->model->blankCell());
        for (int column = 0; column < columns; ++column) {
            cells[column] = column < static_cast<int>(line.size())
                                ? toVtermCell(line[static_cast<size_t>(column)])
                                : blank;
        }
        // A line kept at a greater width may end in the left half of a wide character;
        // libvterm crashes on one in the last column, and it would show cut anyway.
        if (columns > 0 && cells[columns - 1].width == 2) cells[columns - 1] = blank;
        terminal->model->noteScrollback();
        return 1;
    }

    static constexpr VTermScreenCallbacks kCallbacks = {
        &Terminal::onDamage,
        &Terminal::onMoveRect,
        &Terminal::onMoveCursor,
        &Terminal::onSetTermProp,
        nullptr,
        &Terminal::onResize,
        &Terminal::onPushLine,
        &Terminal::onPopLine,
    };

    TerminalModel* model;
    VTerm* vt = nullptr;
    VTermState* state = nullptr;
    VTermScreen* screen = nullptr;
    TerminalScrollback scrollback;
    bool placingCursor = false;  // while onMoveCursor puts the cursor back on the screen
};

TerminalModel::TerminalModel(QObject* parent)
    : QObject(parent), m_terminal(std::make_unique<Terminal>(this)) {}

TerminalModel::~TerminalModel() = default;

namespace {

// How many bytes at the end of `bytes` start a UTF-8 character that is not complete yet.
qsizetype incompleteCharacterTail(QByteArrayView bytes) {
    for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: its start is further back
        const qsizetype length = c >= 0xC2 && c <= 0xDF   ? 2
                                 : c >= 0xE0 && c <= 0xEF ? 3
                                 : c >= 0xF0 && c <= 0xF4 ? 4
                                                          : 1;
        return length > back ? back : 0;
    }
    return 0;
}

}  // namespace

void TerminalModel::feed(QByteArrayView output) {
    if (output.isEmpty()) return;
    // libvterm loses a character's first bytes when a chunk ends inside it after plain
    // ASCII, so a character cut by the chunking is held back until it is whole.
    QByteArray joined;
    if (!m_partialCharacter.isEmpty()) {
        joined = std::exchange(m_partialCharacter, {}) + output.toByteArray();
        output = joined;
    }
    if (const qsizetype held = incompleteCharacterTail(output); held > 0) {
        m_partialCharacter = output.last(held).toByteArray();
        // A buffer of its own, ended by a 0 byte as every chunk is: libvterm's string
        // collection may look one byte past the length it is given.
        QByteArray whole = output.first(output.size() - held).toByteArray();
        joined = std::move(whole);
        output = joined;
    }
    if (!output.isEmpty()) m_terminal->write(output);
    flushInput();  // the answers to the remote side's queries
}

void TerminalModel::resize(int columns, int rows) {
    columns = std::max(columns, kMinimumColumns);
    rows = std::max(rows, 1);
    if (columns == this->columns() && rows == this->rows()) return;
    // libvterm keeps the lowest rows that show something when the screen shrinks and moves
    // the cursor up with them, above the top when it was higher up than they are.
    m_terminal->placingCursor = true;
    vterm_set_size(m_terminal->vt, rows, columns);
    // A resized terminal scrolls its whole screen again, as xterm does. libvterm keeps the
    // old top margin, below the bottom of a screen that shrank past it, and then scrolls a
    // region of negative height. The reset homes the cursor, so it goes back where it was
    // (to the nearest cell, when that is off the screen now).
    VTermPos cursor;
    vterm_state_get_cursorpos(m_terminal->state, &cursor);
    const QByteArray reset = "\x1b[r" + Terminal::cursorMove(cursor, rows, columns);
    m_terminal->write(reset);
    m_terminal->placingCursor = false;
    m_nextDamage.all = true;
    scheduleChanged();
    emit sizeChanged(columns, rows, columns * m_cellPixels.width(), rows * m_cellPixels.height());
}

int TerminalModel::columns() const {
    int rows = 0, columns = 0;
    vterm_get_size(m_terminal->vt, &rows, &columns);
    return columns;
}

int TerminalModel::rows() const {
    int rows = 0, columns = 0;
    vterm_get_size(m_terminal->vt, &rows, &columns);
    return rows;
}

void TerminalModel::setCellPixelSize(QSize size) { m_cellPixels = size; }

int TerminalModel::scrollbackLines() const { return m_terminal->scrollback.size(); }

qint64 TerminalModel::droppedLines() const { return m_terminal->scrollback.dropped(); }

TerminalCell TerminalModel::blankCell() {
    TerminalCell cell;
    cell.foreground = terminal_palette::kForeground;
    cell.background = terminal_palette::kBackground;
    return cell;
}

void TerminalModel::lineCells(int line, TerminalLine& cells) const {
    const int columns = this->columns();
    cells.clear();
    cells.reserve(static_cast<size_t>(columns));
    const TerminalScrollback& scrollback = m_terminal->scrollback;
    if (line < 0) {
        cells.assign(static_cast<size_t>(columns), blankCell());
    } else if (line < scrollback.size()) {
        const TerminalLine& kept = scrollback.line(line);
        const auto taken = std::min(kept.size(), static_cast<size_t>(columns));
        cells.assign(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(taken));
        cells.resize(static_cast<size_t>(columns), blankCell());
    } else {
        const int row = line - scrollback.size();
        for (int column = 0; column < columns; ++column) cells.push_back(screenCell(row, column));
    }
}

TerminalCell TerminalModel::screenCell(int row, int column) const {
    VTermScreenCell cell;
    if (!vterm_screen_get_cell(m_terminal->screen, VTermPos{row, column}, &cell))
        return blankCell();
    return toCell(cell);
}

QString TerminalModel::rowText(int row) const {
    const qint64 line = absoluteLine(scrollbackLines() + row);
    return text({line, 0}, {line, columns() - 1});
}

QString TerminalModel::text(TerminalPosition from, TerminalPosition to) const {
    if (to < from) std::swap(from, to);
    QStringList lines;
    TerminalLine cells;
    const int lastLine = scrollbackLines() + rows() - 1;
    for (qint64 absolute = from.line; absolute <= to.line; ++absolute) {
        const qint64 line = absolute - droppedLines();
        if (line < 0 || line > lastLine) continue;
        lineCells(static_cast<int>(line), cells);
        const int last = static_cast<int>(cells.size()) - 1;
        int first = absolute == from.line ? std::clamp(from.column, 0, last) : 0;
        const int end = absolute == to.line ? std::clamp(to.column, 0, last) : last;
        if (cells[static_cast<size_t>(first)].isContinuation() && first > 0) --first;
        QString text;
        for (int column = first; column <= end; ++column) {
            const TerminalCell& cell = cells[static_cast<size_t>(column)];
            if (cell.isContinuation()) continue;
            text += cell.ch == 0 ? QStringLiteral(" ") : cell.text();
        }
        while (text.endsWith(QLatin1Char(' '))) text.chop(1);
        lines.append(text);
    }
    return lines.join(QLatin1Char('\n'));
}

QPoint TerminalModel::cursor() const {
    VTermPos position;
    vterm_state_get_cursorpos(m_terminal->state, &position);
    return {position.col, position.row};
}

bool TerminalModel::cursorVisible() const { return m_cursorVisible; }

void TerminalModel::sendKey(Key key, Qt::KeyboardModifiers modifiers) {
    vterm_keyboard_key(m_terminal->vt, toVtermKey(key), toVtermModifier(modifiers));
    flushInput();
}

void TerminalModel::sendText(const QString& text, Qt::KeyboardModifiers modifiers) {
    const bool control = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    // Shift has already chosen the character; libvterm would turn Shift+Space into CSI u.
    const VTermModifier mod = toVtermModifier(modifiers & (Qt::ControlModifier | Qt::AltModifier));
    for (const char32_t ch : text.toUcs4()) {
        const int controlByte = control ? controlCharacter(ch) : -1;
        if (controlByte >= 0) {
            if (alt) m_pendingInput.append(kEscape);
            m_pendingInput.append(static_cast<char>(controlByte));
        } else {
            vterm_keyboard_unichar(m_terminal->vt, ch, mod);
        }
    }
    flushInput();
}

void TerminalModel::paste(const QString& text) {
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    normalised.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    const qsizetype before = m_pendingInput.size();
    vterm_keyboard_start_paste(m_terminal->vt);
    const bool bracketed = m_pendingInput.size() > before;
    if (bracketed) normalised.remove(QLatin1Char(kEscape));
    m_pendingInput.append(normalised.toUtf8());
    vterm_keyboard_end_paste(m_terminal->vt);
    flushInput();
}

void TerminalModel::setFocused(bool focused) {
    if (focused)
        vterm_state_focus_in(m_terminal->state);
    else
        vterm_state_focus_out(m_terminal->state);
    flushInput();
}

void TerminalModel::sendMouseMove(int row, int column, Qt::KeyboardModifiers modifiers) {
    vterm_mouse_move(m_terminal->vt, row, column, toVtermModifier(modifiers));
    flushInput();
}

void TerminalModel::sendMouseButton(int row, int column, int button, bool pressed,
                                    Qt::KeyboardModifiers modifiers) {
    const VTermModifier mod = toVtermModifier(modifiers);
    vterm_mouse_move(m_terminal->vt, row, column, mod);
    vterm_mouse_button(m_terminal->vt, button, pressed, mod);
    flushInput();
}

void TerminalModel::noteDamage(int firstRow, int endRow) {
    firstRow = std::max(firstRow, 0);
    endRow = std::min(endRow, rows());
    if (firstRow >= endRow) return;
    if (m_nextDamage.firstRow >= m_nextDamage.endRow) {
        m_nextDamage.firstRow = firstRow;
        m_nextDamage.endRow = endRow;
    } else {
        m_nextDamage.firstRow = std::min(m_nextDamage.firstRow, firstRow);
        m_nextDamage.endRow = std::max(m_nextDamage.endRow, endRow);
    }
    scheduleChanged();
}

void TerminalModel::noteScrollback() {
    m_nextDamage.scrollback = true;
    scheduleChanged();
}

void TerminalModel::scheduleChanged() {
    if (m_changePending) return;
    m_changePending = true;
    QMetaObject::invokeMethod(this, &TerminalModel::publishChanges, Qt::QueuedConnection);
}

void TerminalModel::publishChanges() {
    vterm_screen_flush_damage(m_terminal->screen);
    m_changePending = false;
    m_damage = std::exchange(m_nextDamage, Damage{});
    emit changed();
}

void TerminalModel::flushInput() {
    if (m_pendingInput.isEmpty()) return;
    emit input(std::exchange(m_pendingInput, QByteArray{}));
}

QString TerminalCell::text() const {
    QString text;
    if (ch == 0) return text;
    text = QString::fromUcs4(&ch, 1);
    if (combining != 0) text += QString::fromUcs4(&combining, 1);
    return text;
}

}  // namespace kestrovan
