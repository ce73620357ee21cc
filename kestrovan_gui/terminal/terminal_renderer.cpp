/*
 * Paints terminal rows with a QPainter on a grid of equal cells. The constructor measures the font
 * once and fixes the cell size, the baseline and the line offsets, and the painting methods then
 * work from these figures, so a column's x is its index times the cell width. A row is built in
 * layers: backgrounds, text, underline and strike-through, the selection tint, then the hollow
 * cursor. Plain characters are batched into glyph runs, while wide, combined or unmapped ones go
 * through the slower text drawing, which can fall back to other fonts.
 */
#include "terminal/terminal_renderer.h"

#include "terminal/terminal_palette.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QVarLengthArray>

#include <cmath>

namespace kestrovan {

namespace {

// Also the fallback in the constructor for a font sized in points, whose pixelSize() is -1.
constexpr int kPixelSize = 13;
constexpr double kLineHeight = 1.2;

struct Colours {
    QRgb foreground;
    QRgb background;
};

// The cursor is tested first, so a reversed cell under a block cursor gets the same cursor colours
// as its neighbours would.
Colours coloursOf(const TerminalCell& cell, bool underCursor) {
    if (underCursor) return {terminal_palette::kBackground, terminal_palette::kCursor};
    if (cell.has(TerminalCell::Reverse)) return {cell.background, cell.foreground};
    return {cell.foreground, cell.background};
}

bool isEmoji(char32_t ch) {
    return (ch >= 0x1F000 && ch <= 0x1FAFF) || (ch >= 0x2600 && ch <= 0x27BF);
}

// Cells with the default background are left unpainted, so what the caller drew beneath shows
// through. A reversed cell must be painted even then, because its background is really the text
// colour.
bool paintsBackground(const TerminalCell& cell, bool underCursor) {
    return underCursor || cell.has(TerminalCell::Reverse) ||
           !cell.has(TerminalCell::DefaultBackground);
}

}  // namespace

// Picks the first candidate that is both installed and fixed pitch. The families after it in the
// list supply characters it lacks.
QFont TerminalRenderer::defaultFont() {
    const QStringList candidates = {
        QStringLiteral("LumoraMono"),
        QFontDatabase::systemFont(QFontDatabase::FixedFont).family(),
        QStringLiteral("DejaVu Sans Mono"),
        QStringLiteral("Noto Sans Mono"),
        QStringLiteral("Liberation Mono"),
    };
    QString monospace = QStringLiteral("Noto Sans Mono CJK SC");
    for (const QString& family : candidates) {
        if (QFontDatabase::hasFamily(family) && QFontDatabase::isFixedPitch(family)) {
            monospace = family;
            break;
        }
    }
    QFont font;
    font.setFamilies({monospace, QStringLiteral("Noto Sans Mono CJK SC"),
                      QStringLiteral("Noto Color Emoji"), QStringLiteral("FreeSans")});
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setKerning(false);
    font.setPixelSize(kPixelSize);
    return font;
}

TerminalRenderer::TerminalRenderer(const QFont& font) {
    for (int index = 0; index < static_cast<int>(m_faces.size()); ++index) {
        Face& face = m_faces[static_cast<size_t>(index)];
        face.font = font;
        // Bit 0 of the index means bold and bit 1 italic, so 3 is bold italic; faceFor builds its
        // index the same way.
        face.font.setBold((index & 1) != 0);
        face.font.setItalic((index & 2) != 0);
        face.raw = QRawFont::fromFont(face.font);
        for (char16_t ch = 0; ch < 128; ++ch) {
            const QChar text(ch);
            quint32 glyph = 0;
            int count = 1;
            if (ch > ' ' && face.raw.glyphIndexesForChars(&text, 1, &glyph, &count) && count == 1)
                face.ascii[ch] = glyph;
        }
    }
    const QFontMetricsF metrics(font);
    const int pixelSize = font.pixelSize() > 0 ? font.pixelSize() : kPixelSize;
    // The height is the larger of the font's own height and 1.2 times its pixel size: at 13
    // pixels, 15.6 rounds to 16. The width is kept at 1 or more because paintComposition divides
    // by it.
    m_cell = QSize(
        std::max(1, static_cast<int>(std::lround(metrics.horizontalAdvance(QLatin1Char('M'))))),
        std::max(static_cast<int>(std::ceil(metrics.height())),
                 static_cast<int>(std::lround(pixelSize * kLineHeight))));
    // Extra height is split evenly above and below the text. With a cell of 18, a font height of
    // 15 and an ascent of 12, the baseline lands at 1.5 + 12, rounded to 14.
    const double spare = m_cell.height() - metrics.height();
    m_baseline = static_cast<int>(std::lround(spare / 2 + metrics.ascent()));
    // At least one pixel below the baseline, but held to the cell's last pixel row so that it does
    // not spill into the next row.
    m_underline =
        std::min(m_cell.height() - 1,
                 m_baseline + std::max(1, static_cast<int>(std::lround(metrics.underlinePos()))));
    m_strike = m_baseline - static_cast<int>(std::lround(metrics.strikeOutPos()));
    m_emoji = font;
    m_emoji.setFamilies(QStringList{QStringLiteral("Noto Color Emoji")} + font.families());
    m_emoji.setPixelSize(m_cell.height());
}

const TerminalRenderer::Face& TerminalRenderer::faceFor(const TerminalCell& cell) const {
    const int index =
        (cell.has(TerminalCell::Bold) ? 1 : 0) | (cell.has(TerminalCell::Italic) ? 2 : 0);
    return m_faces[static_cast<size_t>(index)];
}

// Returns 0 when the face has no single glyph for the character, which sends paintRow to drawText.
// Characters above 0xFFFF take two UTF-16 units and go that way directly.
quint32 TerminalRenderer::glyphFor(const Face& face, char32_t ch) const {
    if (ch < 128) return face.ascii[ch];
    if (ch > 0xFFFF) return 0;
    const QChar text(static_cast<char16_t>(ch));
    quint32 glyph = 0;
    int count = 1;
    if (!face.raw.glyphIndexesForChars(&text, 1, &glyph, &count) || count != 1) return 0;
    return glyph;
}

void TerminalRenderer::paintRow(QPainter& painter, int top, const TerminalLine& cells,
                                const RowExtras& extras) const {
    const int width = m_cell.width();
    const int height = m_cell.height();
    const int count = static_cast<int>(cells.size());
    const auto underCursor = [&](int column) {
        return extras.cursor == Cursor::Block && column == extras.cursorColumn;
    };
    // A wide character in the last column counts as one cell, so nothing is sized past the row's
    // end.
    const auto cellSpan = [&](int column) {
        const TerminalCell& cell = cells[static_cast<size_t>(column)];
        return cell.width == 2 && column + 1 < count ? 2 : 1;
    };

    // Backgrounds, one rectangle per run of the same colour.
    for (int column = 0; column < count;) {
        const TerminalCell& cell = cells[static_cast<size_t>(column)];
        const bool cursorHere = underCursor(column);
        if (cell.isContinuation() || !paintsBackground(cell, cursorHere)) {
            ++column;
            continue;
        }
        const QRgb background = coloursOf(cell, cursorHere).background;
        // The run grows while the colour matches. A red cell, a wide red one and then a blue one
        // move `end` from 1 to 3, giving one rectangle three cells wide.
        int end = column + cellSpan(column);
        while (end < count) {
            const TerminalCell& next = cells[static_cast<size_t>(end)];
            // The second half of a wide character joins the run whatever its own colour, as the
            // first half decides for both.
            if (next.isContinuation()) {
                ++end;
                continue;
            }
            const bool nextCursor = underCursor(end);
            if (!paintsBackground(next, nextCursor) ||
                coloursOf(next, nextCursor).background != background)
                break;
            end += cellSpan(end);
        }
        painter.fillRect(column * width, top, (end - column) * width, height,
                         QColor::fromRgba(background));
        column = end;
    }

    // Text: runs of glyphs of one face and colour, placed on the grid.
    QVarLengthArray<quint32, 256> glyphs;
    QVarLengthArray<QPointF, 256> positions;
    const Face* runFace = nullptr;
    QRgb runColour = 0;
    // The empty check also covers the first call, when runFace is still null.
    const auto flush = [&] {
        if (glyphs.isEmpty()) return;
        QGlyphRun run;
        run.setRawFont(runFace->raw);
        run.setGlyphIndexes(QList<quint32>(glyphs.begin(), glyphs.end()));
        run.setPositions(QList<QPointF>(positions.begin(), positions.end()));
        painter.setPen(QColor::fromRgba(runColour));
        painter.drawGlyphRun(QPointF(0, 0), run);
        glyphs.clear();
        positions.clear();
    };
    for (int column = 0; column < count; ++column) {
        const TerminalCell& cell = cells[static_cast<size_t>(column)];
        if (cell.isContinuation() || cell.ch == 0 || cell.ch == ' ') continue;
        const Face& face = faceFor(cell);
        const QRgb colour = coloursOf(cell, underCursor(column)).foreground;
        // Wide characters and those with combining marks need centring or shaping, so they skip
        // the glyph run.
        const quint32 glyph = cell.width == 1 && cell.combining == 0 ? glyphFor(face, cell.ch) : 0;
        if (glyph != 0) {
            if (&face != runFace || colour != runColour) {
                flush();
                runFace = &face;
                runColour = colour;
            }
            glyphs.append(glyph);
            positions.append(QPointF(column * width, top + m_baseline));
            continue;
        }
        // The open glyph run may stay pending across this draw, since flush sets its own pen.
        painter.setFont(cell.width == 2 && isEmoji(cell.ch) ? m_emoji : face.font);
        painter.setPen(QColor::fromRgba(colour));
        painter.drawText(QRect(column * width, top, cellSpan(column) * width, height),
                         Qt::AlignCenter | Qt::TextDontClip, cell.text());
    }
    flush();

    // Underline and strike-through, one line per run.
    for (const auto& [attribute, offset] : {std::pair{TerminalCell::Underline, m_underline},
                                            std::pair{TerminalCell::Strike, m_strike}}) {
        for (int column = 0; column < count; ++column) {
            const TerminalCell& cell = cells[static_cast<size_t>(column)];
            // Blanks are not skipped here, so underlined spaces show their line. Neighbouring
            // one-cell segments join up without gaps.
            if (!cell.has(attribute)) continue;
            painter.fillRect(column * width, top + offset, width, 1,
                             QColor::fromRgba(coloursOf(cell, underCursor(column)).foreground));
        }
    }

    // The end column is exclusive, and equal columns mean no selection. The colour is half
    // transparent and laid over the text, which stays readable.
    if (extras.selectionEnd > extras.selectionFirst) {
        painter.fillRect(extras.selectionFirst * width, top,
                         (extras.selectionEnd - extras.selectionFirst) * width, height,
                         QColor::fromRgba(terminal_palette::kSelection));
    }
    // The range check must come before cellSpan, which indexes the row by this column.
    if (extras.cursor == Cursor::Hollow && extras.cursorColumn >= 0 &&
        extras.cursorColumn < count) {
        const int span = cellSpan(extras.cursorColumn);
        painter.save();
        painter.setPen(QColor::fromRgba(terminal_palette::kCursor));
        painter.setBrush(Qt::NoBrush);
        // A one-pixel pen is centred on its path, so the half-pixel inset keeps the outline inside
        // the cell: 8 pixels wide at column 0, it runs from 0.5 to 7.5.
        painter.drawRect(
            QRectF(extras.cursorColumn * width + 0.5, top + 0.5, span * width - 1.0, height - 1.0));
        painter.restore();
    }
}

// Draws the text as one string over an opaque box, so it must come after the row it covers. The
// box is rounded up to whole cells: an advance of 17 with 8-pixel cells gives (17 + 7) / 8 = 3
// cells.
void TerminalRenderer::paintComposition(QPainter& painter, QPoint topLeft,
                                        const QString& text) const {
    const QFontMetrics metrics(font());
    const int cells = (metrics.horizontalAdvance(text) + m_cell.width() - 1) / m_cell.width();
    const QRect area(topLeft, QSize(cells * m_cell.width(), m_cell.height()));
    painter.fillRect(area, QColor::fromRgba(terminal_palette::kBackground));
    painter.setFont(font());
    painter.setPen(QColor::fromRgba(terminal_palette::kForeground));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, text);
    painter.fillRect(area.left(), area.top() + m_underline, area.width(), 1,
                     QColor::fromRgba(terminal_palette::kForeground));
}

}  // namespace kestrovan
