#pragma once

#include "utils/line_breaker.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>

#include <array>

// Breaks log text as the logs tab shows it: into lines no wider than `width` in `font`, at
// a space or beside a CJK character, or anywhere in a word wider than the line, and at
// every line feed. It adds up the advances of single characters, which is fast enough for
// the messages of a 100 MB day file and never more than the shaped line (kerning only
// narrows it), so a line drawn whole fits.
class LogLineBreaker final : public LineBreaker {
public:
    LogLineBreaker(const QFont& font, qreal width);

    std::unique_ptr<LineBreaker> copy() const override;
    std::vector<int> lineStarts(QStringView text) override;

    // The text of the line starting at `starts[line]` as it is drawn and was measured:
    // without its line feed, with tabs and other control characters as spaces.
    static QString shownLine(QStringView message, const std::vector<int>& starts, size_t line);

private:
    qreal advance(char32_t code);

    QFont _font;
    QFontMetricsF _metrics;
    qreal _width;
    std::array<qreal, 128> _ascii{};
    QHash<char32_t, qreal> _others;
};
