/*
 * Draws a terminal model into a scrolling viewport and turns keys, input method text and mouse
 * events into calls on that model. Model changes are merged into one pending damage record, which
 * showFrame displays at once when the frame timer is idle and otherwise when it fires. The scroll
 * bar's value is the history line in the top row, so painting, hit testing and cursor placement
 * start from it. Selections hold absolute line numbers, which stay with their text while old lines
 * are dropped from the scrollback.
 */
#include "terminal/terminal_view.h"

#include "common/clock.h"
#include "terminal/terminal_model.h"
#include "terminal/terminal_palette.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

namespace kestrovan {

namespace {

using namespace std::chrono_literals;

// Half a blink period: the cursor is on for 500 ms, then off for 500 ms.
constexpr auto kBlinkInterval = 500ms;
constexpr auto kFrameInterval = 16ms;
constexpr int kWheelStep = 120;  // one notch of an ordinary wheel
constexpr int kLinesPerWheelStep = 3;
// Characters that end a word for a double click, besides blanks.
constexpr QStringView kWordDelimiters = u"()[]{}<>'\"`|;,";

std::optional<TerminalModel::Key> terminalKey(int key) {
    using Key = TerminalModel::Key;
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return Key::Enter;
        // Qt reports Shift+Tab as Backtab; the Shift survives in the modifiers that sendKeyEvent
        // passes along.
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return Key::Tab;
        case Qt::Key_Backspace:
            return Key::Backspace;
        case Qt::Key_Escape:
            return Key::Escape;
        case Qt::Key_Up:
            return Key::Up;
        case Qt::Key_Down:
            return Key::Down;
        case Qt::Key_Left:
            return Key::Left;
        case Qt::Key_Right:
            return Key::Right;
        case Qt::Key_Insert:
            return Key::Insert;
        case Qt::Key_Delete:
            return Key::Delete;
        case Qt::Key_Home:
            return Key::Home;
        case Qt::Key_End:
            return Key::End;
        case Qt::Key_PageUp:
            return Key::PageUp;
        case Qt::Key_PageDown:
            return Key::PageDown;
        default:
            break;
    }
    // The offset from F1 carries over, so F5 becomes Key::F1 + 4. This needs F1 to F12 to be
    // consecutive and in order in TerminalModel::Key.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return static_cast<Key>(static_cast<int>(Key::F1) + (key - Qt::Key_F1));
    return std::nullopt;
}

bool isWordCharacter(const TerminalCell& cell) {
    // The second cell of a wide character belongs to the word, or a double click would stop in the
    // middle of it.
    if (cell.isContinuation()) return true;
    if (cell.ch == 0 || cell.ch == ' ' || cell.ch == '\t') return false;
    // Above 0xFFFF the cast to char16_t would cut the character down to an unrelated one: U+10028
    // would become 0x0028, the delimiter "(". Such characters count as part of a word without the
    // lookup.
    return cell.ch > 0xFFFF || !kWordDelimiters.contains(QChar(static_cast<char16_t>(cell.ch)));
}

// Returns 0 for a button that is not reported. The wheel's buttons 4 and 5 do not come from here;
// wheelEvent passes them itself.
int terminalButton(Qt::MouseButton button) {
    switch (button) {
        case Qt::LeftButton:
            return 1;
        case Qt::MiddleButton:
            return 2;
        case Qt::RightButton:
            return 3;
        default:
            return 0;
    }
}

// Drops flags such as the keypad modifier, which would otherwise defeat the exact comparisons in
// handleShortcut.
Qt::KeyboardModifiers terminalModifiers(Qt::KeyboardModifiers modifiers) {
    return modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
}

}  // namespace

TerminalView::TerminalView(TerminalModel* model, QWidget* parent)
    : QAbstractScrollArea(parent),
      m_model(model),
      m_renderer(TerminalRenderer::defaultFont()),
      m_blink(Clock::instance().createTimer(this)),
      m_frame(Clock::instance().createTimer(this)) {
    setObjectName(QStringLiteral("terminal-view"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    // Qt no longer clears the viewport before painting, so paintEvent must cover the whole exposed
    // area itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor::fromRgba(terminal_palette::kBackground));
    colours.setColor(QPalette::Base, QColor::fromRgba(terminal_palette::kBackground));
    setPalette(colours);

    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always there, so the column count does not change when the first line scrolls off.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The handle only once there is something to scroll to.
    verticalScrollBar()->setStyleSheet(
        QStringLiteral(
            "QScrollBar:vertical { background: transparent; width: %1px; margin: 0; }"
            "QScrollBar::handle:vertical { background: transparent; border-radius: 4px;"
            " min-height: 24px; }"
            "QScrollBar[scrollable=\"true\"]::handle:vertical { background: rgba(255, 255, 255, "
            "90); }"
            "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(kScrollBarWidth));
    // A style sheet does not re-evaluate a property selector when the property changes, so the bar
    // is unpolished and polished again. The early return limits this to the moments when the range
    // turns from empty to non-empty or back.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        QScrollBar* bar = verticalScrollBar();
        if (bar->property("scrollable").toBool() == (maximum > 0)) return;
        bar->setProperty("scrollable", maximum > 0);
        bar->style()->unpolish(bar);
        bar->style()->polish(bar);
    });

    // The actions are added to the context menu, not to the view. While the view has the focus,
    // handleShortcut acts on these key combinations, and the shortcuts set here label the menu
    // entries.
    m_copyAction = new QAction(tr("Copy"), this);
    m_copyAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    m_copyAction->setShortcutVisibleInContextMenu(true);
    connect(m_copyAction, &QAction::triggered, this, &TerminalView::copy);
    m_pasteAction = new QAction(tr("Paste"), this);
    m_pasteAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    m_pasteAction->setShortcutVisibleInContextMenu(true);
    connect(m_pasteAction, &QAction::triggered, this, &TerminalView::paste);

    connect(m_blink.get(), &ClockTimer::timeout, this, [this] {
        m_blinkOn = !m_blinkOn;
        updateCursorRow();
    });
    connect(m_frame.get(), &ClockTimer::timeout, this, &TerminalView::showFrame);
    if (m_model) {
        connect(m_model, &TerminalModel::changed, this, &TerminalView::onModelChanged);
        // Lines dropped before the view existed must not count in the first showFrame, which would
        // move the scroll position by them.
        m_droppedSeen = m_model->droppedLines();
    }
    // The range has to be set first, because the bar clamps its value to it.
    updateScrollRange();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// Defined here because the header only forward declares ClockTimer, and the unique_ptr members
// need the complete type to delete it.
TerminalView::~TerminalView() = default;

int TerminalView::topLine() const { return verticalScrollBar()->value(); }

bool TerminalView::atBottom() const {
    return verticalScrollBar()->value() == verticalScrollBar()->maximum();
}

void TerminalView::scrollToBottom() {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QString TerminalView::selectedText() const {
    if (!m_selection || !m_model) return {};
    return m_model->text(m_selection->first(), m_selection->last());
}

void TerminalView::clearSelection() {
    if (!m_selection) return;
    m_selection.reset();
    viewport()->update();
}

// Without a selection the clipboard keeps what it holds.
void TerminalView::copy() {
    if (!m_selection) return;
    QGuiApplication::clipboard()->setText(selectedText());
}

void TerminalView::paste() {
    if (!m_model) return;
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty()) return;
    m_model->paste(text);
    scrollToBottom();
}

// Accepting ShortcutOverride makes Qt deliver the key as an ordinary key press instead of
// triggering a shortcut that uses it. Tab and Backtab need their own path, since the base class
// would use them to change the focus before keyPressEvent saw them.
bool TerminalView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Every key belongs to the remote side while the terminal has the focus.
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);  // not a focus move
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TerminalView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect exposed = event->rect();
    painter.fillRect(exposed, QColor::fromRgba(terminal_palette::kBackground));
    if (!m_model) return;
    const int height = m_renderer.cellSize().height();
    const int lines = m_model->scrollbackLines() + m_model->rows();
    // With cells 16 pixels high, an exposed area from y 20 to y 40 covers rows 1 and 2. A strip
    // below the model's last row keeps the background filled above.
    const int firstRow = std::max(0, exposed.top() / height);
    const int lastRow = std::min(exposed.bottom() / height, m_model->rows() - 1);
    for (int row = firstRow; row <= lastRow; ++row) {
        const int line = topLine() + row;
        if (line >= lines) break;
        // One member buffer serves all rows and mouseDoubleClickEvent too, so its contents hold
        // only until the next lineCells call.
        m_model->lineCells(line, m_cells);
        m_renderer.paintRow(painter, row * height, m_cells, extrasFor(line, m_cells));
    }
    if (!m_composition.isEmpty()) {
        const QPoint cursor = m_model->cursor();
        const int row = m_model->scrollbackLines() + cursor.y() - topLine();
        m_renderer.paintComposition(
            painter, QPoint(cursor.x() * m_renderer.cellSize().width(), row * height),
            m_composition);
    }
}

TerminalRenderer::RowExtras TerminalView::extrasFor(int line, const TerminalLine& cells) const {
    TerminalRenderer::RowExtras extras;
    const int count = static_cast<int>(cells.size());
    const qint64 absolute = m_model->absoluteLine(line);
    if (m_selection && count > 0 && absolute >= m_selection->first().line &&
        absolute <= m_selection->last().line) {
        int first = absolute == m_selection->first().line ? m_selection->first().column : 0;
        int last = absolute == m_selection->last().line ? m_selection->last().column : count - 1;
        // The selection is not adjusted when the view is resized, so it may name columns that this
        // line does not have.
        first = std::clamp(first, 0, count - 1);
        last = std::clamp(last, 0, count - 1);
        // A wide character is selected whole.
        if (cells[static_cast<size_t>(first)].isContinuation() && first > 0) --first;
        if (cells[static_cast<size_t>(last)].width == 2 && last + 1 < count) ++last;
        extras.selectionFirst = first;
        extras.selectionEnd = last + 1;
    }
    // In the off phase of the blink the column is set but the cursor stays None. The hollow cursor
    // ignores the blink phase.
    const QPoint cursor = m_model->cursor();
    if (m_model->cursorVisible() && line == m_model->scrollbackLines() + cursor.y()) {
        extras.cursorColumn = cursor.x();
        if (!hasFocus())
            extras.cursor = TerminalRenderer::Cursor::Hollow;
        else if (m_blinkOn)
            extras.cursor = TerminalRenderer::Cursor::Block;
    }
    return extras;
}

void TerminalView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    fitModel();
}

// Only whole cells count: a viewport of 805 x 410 pixels with cells of 8 x 16 gives 100 columns
// and 25 rows. The scroll range is updated last because it depends on the model's new row count
// and scrollback.
void TerminalView::fitModel() {
    if (!m_model) return;
    const QSize cell = m_renderer.cellSize();
    m_model->setCellPixelSize(cell);
    m_model->resize(viewport()->width() / cell.width(), viewport()->height() / cell.height());
    updateScrollRange();
}

void TerminalView::updateScrollRange() {
    QScrollBar* bar = verticalScrollBar();
    if (!m_model) {
        bar->setRange(0, 0);
        return;
    }
    // The maximum equals the scrollback size, so at the maximum the top row shows the first line
    // of the screen itself.
    bar->setRange(0, m_model->scrollbackLines());
    bar->setPageStep(m_model->rows());
    bar->setSingleStep(1);
}

// Adds the model's damage to what is still waiting to be shown. Row ranges are half-open and merge
// into one enclosing range: [2, 4) and [10, 12) become [2, 12). An empty pending range is replaced
// instead, since its bounds would only widen the result.
void TerminalView::onModelChanged() {
    const TerminalModel::Damage& damage = m_model->damage();
    if (damage.endRow > damage.firstRow) {
        const bool none = m_pending.endRow <= m_pending.firstRow;
        m_pending.firstRow = none ? damage.firstRow : std::min(m_pending.firstRow, damage.firstRow);
        m_pending.endRow = none ? damage.endRow : std::max(m_pending.endRow, damage.endRow);
    }
    m_pending.all = m_pending.all || damage.all;
    m_pending.scrollback = m_pending.scrollback || damage.scrollback;
    m_framePending = true;
    // While the timer runs, a frame was shown a moment ago and the timeout will call showFrame.
    // When it is idle, waiting would only delay the change.
    if (!m_frame->isActive()) showFrame();
}

void TerminalView::showFrame() {
    // With nothing pending the timer is not started again, so the next change is shown at once.
    if (!m_framePending || !m_model) return;
    m_framePending = false;
    const TerminalModel::Damage damage = std::exchange(m_pending, TerminalModel::Damage{});
    // Both values must be read before updateScrollRange. A view at value 100 of 100 would no
    // longer count as being at the bottom once the maximum became 105.
    const bool wasAtBottom = atBottom();
    const int oldTop = topLine();
    updateScrollRange();
    if (damage.scrollback) {
        const qint64 dropped = m_model->droppedLines() - m_droppedSeen;
        // Stay on the lines being read, unless following the output at the bottom.
        verticalScrollBar()->setValue(
            wasAtBottom ? verticalScrollBar()->maximum()
                        : static_cast<int>(std::max<qint64>(0, oldTop - dropped)));
    }
    m_droppedSeen = m_model->droppedLines();
    const int height = m_renderer.cellSize().height();
    // Damage is given in screen rows, which match viewport rows only at the bottom. Scrolled back,
    // the whole viewport is repainted.
    if (damage.all || damage.scrollback || !atBottom()) {
        viewport()->update();
    } else if (damage.endRow > damage.firstRow) {
        viewport()->update(0, damage.firstRow * height, viewport()->width(),
                           (damage.endRow - damage.firstRow) * height);
    }
    // Output streaming in is shown at most once per frame, not once per chunk.
    m_frame->start(kFrameInterval, false);
}

// Repaints a single row, which keeps a blink cheap. When the view is scrolled back the row can lie
// below the viewport, and Qt then clips the update away.
void TerminalView::updateCursorRow() {
    if (!m_model) return;
    const int height = m_renderer.cellSize().height();
    const int row = m_model->scrollbackLines() + m_model->cursor().y() - topLine();
    viewport()->update(0, row * height, viewport()->width(), height);
}

// Starting the interval afresh keeps the cursor solid while keys keep coming. Without the focus
// the timer stays off, as the hollow cursor does not blink.
void TerminalView::restartBlink() {
    m_blinkOn = true;
    if (hasFocus()) m_blink->start(kBlinkInterval, true);
    updateCursorRow();
}

// Called when the scroll bar moves. Painting starts from topLine(), so a repaint is enough and no
// pixels are shifted.
void TerminalView::scrollContentsBy(int, int) { viewport()->update(); }

// Returns true when the key was used here, and keyPressEvent then sends nothing. The modifiers
// must match exactly, so Ctrl+Shift+Alt+C goes on to sendKeyEvent, while Ctrl+Shift+C is consumed
// even without a selection.
bool TerminalView::handleShortcut(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = terminalModifiers(event->modifiers());
    if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
        if (event->key() == Qt::Key_C) {
            copy();
            return true;
        }
        if (event->key() == Qt::Key_V) {
            paste();
            return true;
        }
    }
    // Without these the scrollback is out of the keyboard's reach; terminals page it with
    // Shift+PageUp/PageDown, and shells do nothing with those keys (xterm's CSI 5;2~).
    if (modifiers == Qt::ShiftModifier &&
        (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)) {
        const int step = verticalScrollBar()->pageStep();
        verticalScrollBar()->setValue(topLine() + (event->key() == Qt::Key_PageUp ? -step : step));
        return true;
    }
    return false;
}

void TerminalView::sendKeyEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = terminalModifiers(event->modifiers());
    const int key = event->key();
    const QString text = event->text();
    // The text of a Ctrl combination can be a control character, such as U+0003 for Ctrl+C. It
    // does not count as printable, so Ctrl+Alt with such a key is not taken for AltGr.
    const bool printable = !text.isEmpty() && text.at(0).category() != QChar::Other_Control;
    const bool altGr = modifiers.testFlags(Qt::ControlModifier | Qt::AltModifier) && printable;
    // The order of the cases matters. Named keys come first because Enter, Tab and Backspace also
    // carry text. AltGr comes before Ctrl, or "@" typed with AltGr+Q would be sent as a Ctrl
    // combination of the key. Qt's codes for letters are the upper-case characters, hence toLower
    // in the Ctrl case.
    if (const auto special = terminalKey(key)) {
        m_model->sendKey(*special, modifiers);
    } else if (altGr) {
        // Windows reports AltGr as Ctrl+Alt: the character it typed ("@", "€", "{") is text.
        m_model->sendText(text);
    } else if ((modifiers & Qt::ControlModifier) && key >= Qt::Key_Space &&
               key <= Qt::Key_AsciiTilde) {
        // The key, not the text: the platform may already have made a control character of it.
        m_model->sendText(QString(QChar(key)).toLower(), modifiers);
    } else if (printable) {
        m_model->sendText(text, modifiers);
    } else {
        return;  // a modifier alone, or a key without text
    }
    // A modifier pressed alone has returned above, so holding Ctrl or Shift does not pull the view
    // away from the history being read.
    scrollToBottom();
    restartBlink();
}

void TerminalView::keyPressEvent(QKeyEvent* event) {
    // Accepted even when nothing is sent, so that the key does not travel on to the parent widget.
    event->accept();
    if (!m_model || handleShortcut(event)) return;
    sendKeyEvent(event);
}

void TerminalView::inputMethodEvent(QInputMethodEvent* event) {
    // One event can both commit text and change the composition. The committed text is sent first;
    // an empty preedit string then removes the composition from the screen.
    if (m_model && !event->commitString().isEmpty()) {
        m_model->sendText(event->commitString());
        scrollToBottom();
        restartBlink();
    }
    if (m_composition != event->preeditString()) {
        m_composition = event->preeditString();
        viewport()->update();
    }
    event->accept();
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const {
    if (!m_model) return QAbstractScrollArea::inputMethodQuery(query);
    switch (query) {
        // The rectangle is expected in the widget's coordinates, while cells are counted from the
        // viewport, so the viewport's position is added.
        case Qt::ImCursorRectangle: {
            const QSize cell = m_renderer.cellSize();
            const QPoint cursor = m_model->cursor();
            const int row = m_model->scrollbackLines() + cursor.y() - topLine();
            return QRect(viewport()->pos() + QPoint(cursor.x() * cell.width(), row * cell.height()),
                         cell);
        }
        case Qt::ImFont:
            return m_renderer.font();
        default:
            return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void TerminalView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    if (m_model) m_model->setFocused(true);
    restartBlink();
}

void TerminalView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    // The hollow cursor does not blink. The phase may stay off here, because restartBlink turns it
    // on again when the focus returns.
    m_blink->stop();
    if (m_model) m_model->setFocused(false);
    updateCursorRow();
}

TerminalPosition TerminalView::positionAt(QPoint point) const {
    const QSize cell = m_renderer.cellSize();
    const int row = std::clamp(point.y() / cell.height(), 0, m_model->rows() - 1);
    const int column = std::clamp(point.x() / cell.width(), 0, m_model->columns() - 1);
    return {m_model->absoluteLine(topLine() + row), column};
}

// The result holds the column in x and the row in y; the model's mouse calls take the row first,
// so callers pass y() before x().
QPoint TerminalView::screenCellAt(QPoint point) const {
    const QSize cell = m_renderer.cellSize();
    return {std::clamp(point.x() / cell.width(), 0, m_model->columns() - 1),
            std::clamp(point.y() / cell.height(), 0, m_model->rows() - 1)};
}

// A true result also means that the model exists, so callers use it without another check.
bool TerminalView::reportsMouse(Qt::KeyboardModifiers modifiers) const {
    return m_model && m_model->mouseReporting() && !(modifiers & Qt::ShiftModifier);
}

// True means that the event is used up, even for a button that terminalButton maps to 0 and that
// is not sent. The focus is set here because mousePressEvent returns before its own setFocus.
bool TerminalView::reportMouseButton(QMouseEvent* event, bool pressed) {
    if (!reportsMouse(event->modifiers())) return false;
    if (const int button = terminalButton(event->button())) {
        if (pressed) setFocus(Qt::MouseFocusReason);
        const QPoint cell = screenCellAt(event->position().toPoint());
        m_model->sendMouseButton(cell.y(), cell.x(), button, pressed,
                                 terminalModifiers(event->modifiers()));
    }
    return true;
}

void TerminalView::wheelEvent(QWheelEvent* event) {
    // The base class handles the ordinary case by scrolling through the scrollback.
    if (!m_model || (!reportsMouse(event->modifiers()) && !m_model->alternateScreen())) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    event->accept();
    // Fine-grained wheels report parts of a notch. Deltas of 50, 50 and 50 add up to 150, which
    // sends one step and keeps 30. Division rounds towards zero, so -150 likewise gives one step
    // down and keeps -30.
    m_wheelDelta += event->angleDelta().y();
    const int steps = m_wheelDelta / kWheelStep;
    m_wheelDelta -= steps * kWheelStep;
    const bool up = steps > 0;
    for (int step = 0; step < std::abs(steps); ++step) {
        // Wheel steps are sent as presses of button 4 (up) or 5 (down), with no release after
        // them.
        if (reportsMouse(event->modifiers())) {
            const QPoint cell = screenCellAt(event->position().toPoint());
            m_model->sendMouseButton(cell.y(), cell.x(), up ? 4 : 5, true,
                                     terminalModifiers(event->modifiers()));
        } else {
            for (int line = 0; line < kLinesPerWheelStep; ++line)
                m_model->sendKey(up ? TerminalModel::Key::Up : TerminalModel::Key::Down);
        }
    }
}

void TerminalView::mousePressEvent(QMouseEvent* event) {
    if (reportMouseButton(event, true)) return;
    if (!m_model || event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const TerminalPosition at = positionAt(event->position().toPoint());
    // Qt delivers the third click as an ordinary press after the double click event. It only has
    // to be on the same line, whatever its column.
    const bool tripleClick = m_doubleClickedAt && m_doubleClickedAt->line == at.line &&
                             nowMs() - m_doubleClickedMs <= QApplication::doubleClickInterval();
    // Forgotten after one press, so a fourth click starts afresh instead of selecting the line
    // again.
    m_doubleClickedAt.reset();
    if (tripleClick) {
        // Without a press position, moving the mouse with the button still down cannot replace the
        // line selection with a drag.
        m_pressedAt.reset();
        m_selection = Selection{{at.line, 0}, {at.line, m_model->columns() - 1}};
        publishSelection();
        viewport()->update();
        return;
    }
    clearSelection();
    // Nothing is selected yet; the press only becomes the anchor if mouseMoveEvent sees the
    // pointer reach another cell.
    m_pressedAt = at;
}

void TerminalView::mouseMoveEvent(QMouseEvent* event) {
    if (reportsMouse(event->modifiers())) {
        const QPoint cell = screenCellAt(event->position().toPoint());
        m_model->sendMouseMove(cell.y(), cell.x(), terminalModifiers(event->modifiers()));
        return;
    }
    if (!m_model || !m_pressedAt || !(event->buttons() & Qt::LeftButton)) return;
    const QPoint point = event->position().toPoint();
    // Dragging past the top or bottom edge scrolls.
    if (point.y() < 0) verticalScrollBar()->setValue(topLine() - 1);
    if (point.y() >= viewport()->height()) verticalScrollBar()->setValue(topLine() + 1);
    // Taken after the scrolling above, because positionAt reads topLine(): past an edge, the head
    // lands on the line just brought into view.
    const TerminalPosition head = positionAt(point);
    // A click that stays in its cell selects nothing. Once a selection exists, returning to the
    // first cell shrinks it to that cell.
    if (!m_selection && head == *m_pressedAt) return;
    m_selection = Selection{*m_pressedAt, head};
    viewport()->update();
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event) {
    if (reportMouseButton(event, false)) return;
    if (event->button() != Qt::LeftButton) return;
    m_pressedAt.reset();
    // After a plain click there is nothing to publish, since the press cleared the selection.
    publishSelection();
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (reportMouseButton(event, true)) return;
    if (!m_model || event->button() != Qt::LeftButton) return;
    const TerminalPosition at = positionAt(event->position().toPoint());
    // Noted before the word check, so a third click selects the line even when the double click
    // fell on a blank.
    m_doubleClickedAt = at;
    m_doubleClickedMs = nowMs();
    m_model->lineCells(static_cast<int>(at.line - m_model->droppedLines()), m_cells);
    const int count = static_cast<int>(m_cells.size());
    if (!isWordCharacter(m_cells[static_cast<size_t>(at.column)])) return;
    // Grows in both directions while the neighbour is a word character: in "ls (foo) bar" a double
    // click on column 5 selects columns 4 to 6.
    int first = at.column, last = at.column;
    while (first > 0 && isWordCharacter(m_cells[static_cast<size_t>(first - 1)])) --first;
    while (last + 1 < count && isWordCharacter(m_cells[static_cast<size_t>(last + 1)])) ++last;
    m_pressedAt.reset();
    m_selection = Selection{{at.line, first}, {at.line, last}};
    publishSelection();
    viewport()->update();
}

// The separate selection clipboard exists on systems such as X11. Where it is not supported
// nothing happens, and the ordinary clipboard changes only through copy().
void TerminalView::publishSelection() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (m_selection && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void TerminalView::contextMenuEvent(QContextMenuEvent* event) {
    if (reportsMouse(event->modifiers())) return;  // the right button went to the remote side
    // The enabled states are refreshed only here, just before the menu is shown.
    m_copyAction->setEnabled(hasSelection());
    m_pasteAction->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
    // popup() returns at once, so the menu lives on the heap and deletes itself when closed. The
    // actions belong to the view and outlive it.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(m_copyAction);
    menu->addAction(m_pasteAction);
    menu->popup(event->globalPos());
}

}  // namespace kestrovan
