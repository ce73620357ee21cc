#pragma once

// The lines that scrolled off the top of the screen, oldest first, at most `capacity`
// of them: a full scrollback drops its oldest line for each new one. Lines are kept
// without their trailing blank cells.

#include "terminal/terminal_cell.h"

#include <deque>

namespace kestrovan {

class TerminalScrollback {
public:
    explicit TerminalScrollback(int capacity) : m_capacity(capacity) {}

    int size() const { return static_cast<int>(m_lines.size()); }
    int capacity() const { return m_capacity; }
    // Lines dropped from the top since the start.
    qint64 dropped() const { return m_dropped; }
    const TerminalLine& line(int index) const { return m_lines[static_cast<size_t>(index)]; }

    // A line to fill and then hand to `push`: the dropped oldest one's storage when full.
    TerminalLine takeSpare();
    void push(TerminalLine line);
    // The newest line, taken back (the screen grew taller); the scrollback must not be empty.
    TerminalLine popNewest();

private:
    std::deque<TerminalLine> m_lines;
    TerminalLine m_spare;
    int m_capacity;
    qint64 m_dropped = 0;
};

}  // namespace kestrovan
