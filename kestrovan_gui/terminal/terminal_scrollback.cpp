/*
 * Keeps a bounded queue of lines whose storage goes round: a push into a full queue parks the
 * evicted line's buffer, and takeSpare hands it out emptied for the next line.
 */
#include "terminal/terminal_scrollback.h"

namespace kestrovan {

TerminalLine TerminalScrollback::takeSpare() {
    TerminalLine line = std::move(m_spare);
    line.clear();
    return line;
}

void TerminalScrollback::push(TerminalLine line) {
    while (!line.empty() && line.back().ch == 0 && line.back().width == 1 &&
           line.back().attributes ==
               (TerminalCell::DefaultForeground | TerminalCell::DefaultBackground)) {
        line.pop_back();
    }
    // With no capacity the line is discarded and not counted as dropped.
    if (m_capacity <= 0) return;
    if (size() >= m_capacity) {
        m_spare = std::move(m_lines.front());
        m_lines.pop_front();
        ++m_dropped;
    }
    m_lines.push_back(std::move(line));
}

TerminalLine TerminalScrollback::popNewest() {
    TerminalLine line = std::move(m_lines.back());
    m_lines.pop_back();
    return line;
}

}  // namespace kestrovan
