#pragma once

// The terminal widget: paints a TerminalModel (background FF380C2A) and fits the model to
// its area. Keys go to the remote side except Ctrl+Shift+C (copy) and Ctrl+Shift+V
// (paste), and Shift+PageUp/PageDown, which page through the scrollback like the wheel;
// typing or pasting returns to the bottom. The mouse selects (drag, or a double click for
// a word, a triple click for a line); the context menu copies and pastes. When the remote side asks
// for the mouse, it gets the clicks and the wheel (Shift still selects); on its alternate screen
// the wheel sends the arrow keys up and down. The cursor is a block that blinks while the view has
// the focus and is drawn hollow without it.

#include "terminal/terminal_cell.h"
#include "terminal/terminal_model.h"
#include "terminal/terminal_renderer.h"

#include <QAbstractScrollArea>
#include <QPointer>

#include <memory>
#include <optional>

class ClockTimer;
class QAction;

namespace kestrovan {

class TerminalView : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr int kScrollBarWidth = 9;

    explicit TerminalView(TerminalModel* model, QWidget* parent = nullptr);
    ~TerminalView() override;

    TerminalModel* model() const { return m_model; }
    QSize cellSize() const { return m_renderer.cellSize(); }

    bool hasSelection() const { return m_selection.has_value(); }
    QString selectedText() const;
    void clearSelection();
    void copy();
    void paste();
    // The first history line shown at the top; scrollbackLines() when at the bottom.
    int topLine() const;
    bool atBottom() const;
    void scrollToBottom();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Selection {
        TerminalPosition anchor;
        TerminalPosition head;
        TerminalPosition first() const { return std::min(anchor, head); }
        TerminalPosition last() const { return std::max(anchor, head); }
    };

    void onModelChanged();
    void showFrame();
    void fitModel();
    void updateScrollRange();
    void restartBlink();
    void updateCursorRow();
    TerminalPosition positionAt(QPoint point) const;
    // The screen cell (column, row) under a point of the viewport.
    QPoint screenCellAt(QPoint point) const;
    bool reportsMouse(Qt::KeyboardModifiers modifiers) const;
    bool reportMouseButton(QMouseEvent* event, bool pressed);
    TerminalRenderer::RowExtras extrasFor(int line, const TerminalLine& cells) const;
    bool handleShortcut(QKeyEvent* event);
    void sendKeyEvent(QKeyEvent* event);
    void publishSelection();

    QPointer<TerminalModel> m_model;
    TerminalRenderer m_renderer;
    TerminalLine m_cells;
    std::optional<Selection> m_selection;
    std::optional<TerminalPosition> m_pressedAt;
    // Where and when the last double click was: a press there soon after selects the line.
    std::optional<TerminalPosition> m_doubleClickedAt;
    qint64 m_doubleClickedMs = 0;
    std::unique_ptr<ClockTimer> m_blink;
    bool m_blinkOn = true;
    // Changes of the model not yet shown, and the frame timer that spaces showing them.
    std::unique_ptr<ClockTimer> m_frame;
    TerminalModel::Damage m_pending;
    bool m_framePending = false;
    qint64 m_droppedSeen = 0;
    QString m_composition;  // what an input method is composing, shown at the cursor
    int m_wheelDelta = 0;   // the part of a wheel step not yet sent as keys or mouse events
    QAction* m_copyAction = nullptr;
    QAction* m_pasteAction = nullptr;
};

}  // namespace kestrovan
