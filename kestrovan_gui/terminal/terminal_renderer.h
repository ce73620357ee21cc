#pragma once

// Paints rows of terminal cells: backgrounds in runs, text of the monospace font as
// glyph runs placed exactly on the cell grid (so the grid stays aligned whatever the
// font's advance), characters the font lacks (CJK, emoji) through Qt's font fallback,
// centred in their one or two cells; underline, strike-through, the selection and the
// cursor. Cell sizes are whole logical pixels, so the grid is crisp at any scale.

#include "terminal/terminal_cell.h"

#include <QFont>
#include <QRawFont>
#include <QSize>

#include <array>

class QPainter;

namespace kestrovan {

class TerminalRenderer {
public:
    enum class Cursor { None, Block, Hollow };

    // The row's decorations: selected columns [selectionFirst, selectionEnd) and the
    // cursor's column.
    struct RowExtras {
        int selectionFirst = 0;
        int selectionEnd = 0;
        int cursorColumn = -1;
        Cursor cursor = Cursor::None;
    };

    explicit TerminalRenderer(const QFont& font);

    // The monospace family found on this system, at size 13 with line height 1.2, with
    // the CJK and emoji fonts after it.
    static QFont defaultFont();

    const QFont& font() const { return m_faces[0].font; }
    QSize cellSize() const { return m_cell; }

    void paintRow(QPainter& painter, int top, const TerminalLine& cells,
                  const RowExtras& extras) const;
    // The text an input method is composing, underlined over the cells from `topLeft` on.
    void paintComposition(QPainter& painter, QPoint topLeft, const QString& text) const;

private:
    struct Face {
        QFont font;
        QRawFont raw;
        // Glyph indexes of the ASCII characters, looked up once.
        std::array<quint32, 128> ascii{};
    };

    const Face& faceFor(const TerminalCell& cell) const;
    quint32 glyphFor(const Face& face, char32_t ch) const;

    std::array<Face, 4> m_faces;  // regular, bold, italic, bold italic
    // Emoji fill their two cells: at the text's size the colour glyphs come out half as tall.
    QFont m_emoji;
    QSize m_cell;
    int m_baseline = 0;
    int m_underline = 0;
    int m_strike = 0;
};

}  // namespace kestrovan
