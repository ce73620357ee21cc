#include "page/setting/log_line_breaker.h"

#include <QString>

namespace {

// A font of its own: copies of one QFont share their engine data, which two threads must
// not use at once.
QFont fontOfItsOwn(const QFont& font) {
    QFont own;
    own.fromString(font.toString());
    own.setFamilies(font.families());  // which the text form leaves out
    return own;
}

// Measured and shown as a space (shownLine).
bool isBlank(char32_t code) { return code == U' ' || code < 0x20 || code == 0x7F; }

// CJK text has no spaces: a line may break before and after each of its characters.
bool isCjk(char32_t code) {
    return (code >= 0x2E80 && code <= 0x9FFF) || (code >= 0xAC00 && code <= 0xD7AF) ||
           (code >= 0xF900 && code <= 0xFAFF) || (code >= 0xFF00 && code <= 0xFFEF) ||
           (code >= 0x20000 && code <= 0x3FFFF);
}

}  // namespace

LogLineBreaker::LogLineBreaker(const QFont& font, qreal width)
    : _font(fontOfItsOwn(font)), _metrics(_font), _width(width) {
    const qreal space = _metrics.horizontalAdvance(QLatin1Char(' '));
    for (char32_t code = 0; code < _ascii.size(); ++code)
        _ascii[code] = isBlank(code) ? space : _metrics.horizontalAdvance(QChar(code));
}

QString LogLineBreaker::shownLine(QStringView message, const std::vector<int>& starts,
                                  size_t line) {
    const qsizetype from = starts[line];
    const qsizetype to = line + 1 < starts.size() ? starts[line + 1] : message.size();
    QString text = message.sliced(from, to - from).toString();
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
    for (QChar& c : text)
        if (isBlank(c.unicode())) c = QLatin1Char(' ');
    return text;
}

std::unique_ptr<LineBreaker> LogLineBreaker::copy() const {
    return std::make_unique<LogLineBreaker>(_font, _width);
}

qreal LogLineBreaker::advance(char32_t code) {
    if (code < _ascii.size()) return _ascii[code];
    const auto known = _others.constFind(code);
    if (known != _others.cend()) return *known;
    const qreal width = _metrics.horizontalAdvance(QString::fromUcs4(&code, 1));
    _others.insert(code, width);
    return width;
}

std::vector<int> LogLineBreaker::lineStarts(QStringView text) {
    std::vector<int> starts{0};
    const qsizetype size = text.size();
    qsizetype lineStart = 0;
    qreal x = 0;             // the width of the line up to `i`
    qsizetype breakAt = -1;  // the last place in the line where it may break
    qreal xAtBreak = 0;
    const auto startLine = [&](qsizetype at) {
        starts.push_back(static_cast<int>(at));
        lineStart = at;
        breakAt = -1;
    };
    for (qsizetype i = 0; i < size;) {
        const QChar unit = text[i];
        if (unit == u'\n') {
            ++i;
            if (i < size) startLine(i);
            x = 0;
            continue;
        }
        const bool pair = unit.isHighSurrogate() && i + 1 < size && text[i + 1].isLowSurrogate();
        const char32_t code = pair ? QChar::surrogateToUcs4(unit, text[i + 1]) : unit.unicode();
        const qsizetype units = pair ? 2 : 1;
        const qreal width = advance(code);
        // Blanks may pass the line's end; a line breaks after them.
        if (isBlank(code)) {
            x += width;
            i += units;
            breakAt = i;
            xAtBreak = x;
            continue;
        }
        // A combining mark stays with the character before it.
        if (QChar::isMark(code)) {
            x += width;
            i += units;
            continue;
        }
        const bool cjk = isCjk(code);
        if (cjk && i > lineStart) {
            breakAt = i;
            xAtBreak = x;
        }
        if (x + width > _width && i > lineStart && breakAt > lineStart) {
            x -= xAtBreak;
            startLine(breakAt);
        }
        if (x + width > _width && i > lineStart) {
            x = 0;
            startLine(i);
        }
        x += width;
        i += units;
        if (cjk) {
            breakAt = i;
            xAtBreak = x;
        }
    }
    return starts;
}
