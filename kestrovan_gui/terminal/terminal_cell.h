#pragma once

// One character cell of the terminal's grid, with its colours resolved to RGB, as the
// view paints it and as the scrollback keeps it.

#include <QRgb>
#include <QString>

#include <vector>

namespace kestrovan {

struct TerminalCell {
    enum Attribute : quint8 {
        Bold = 1 << 0,
        Italic = 1 << 1,
        Underline = 1 << 2,
        Reverse = 1 << 3,
        Strike = 1 << 4,
        // The colour is the terminal's default, not one the output chose.
        DefaultForeground = 1 << 5,
        DefaultBackground = 1 << 6,
    };

    char32_t ch = 0;         // 0 for a blank cell
    char32_t combining = 0;  // the first combining mark or variation selector, if any
    QRgb foreground = 0;
    QRgb background = 0;
    // 1 for an ordinary character, 2 for the left half of a wide one, 0 for its right half.
    quint8 width = 1;
    quint8 attributes = DefaultForeground | DefaultBackground;

    bool has(Attribute attribute) const { return (attributes & attribute) != 0; }
    bool isContinuation() const { return width == 0; }
    QString text() const;
};

using TerminalLine = std::vector<TerminalCell>;

// A place in the terminal's whole text: `line` counts from the first line it ever kept
// (so it stays put while the scrollback drops its oldest lines), `column` from the left.
struct TerminalPosition {
    qint64 line = 0;
    int column = 0;

    friend bool operator==(const TerminalPosition&, const TerminalPosition&) = default;
    friend auto operator<=>(const TerminalPosition&, const TerminalPosition&) = default;
};

}  // namespace kestrovan
