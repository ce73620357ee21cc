/*
 * Carries bytes through two stages: add() joins them to the tail held back by the previous call
 * and decodes them, then addText() splits the text at line feeds, filling _partialLine and, line
 * by line, _buffer. This state lives between calls, so bytes must arrive in stream order and
 * finish() comes last to hand out what is left.
 */
#include "utils/byte_to_line_transformer.h"

#include <QStringDecoder>

#include <algorithm>

namespace {

// Length of a trailing UTF-8 sequence that is started but not complete; 0 when the
// bytes end on a character boundary.
qsizetype incompleteTailLength(const QByteArray& bytes) {
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: keep looking for the lead
        qsizetype expected = 1;
        if ((byte & 0xE0) == 0xC0)
            expected = 2;
        else if ((byte & 0xF0) == 0xE0)
            expected = 3;
        else if ((byte & 0xF8) == 0xF0)
            expected = 4;
        // Ending in E2 82, the lead is found at back 2 and expects 3 bytes, so 2 are held back;
        // after a full E2 82 AC, back is 3 and nothing is.
        return expected > back ? back : 0;
    }
    return 0;
}

}  // namespace

QStringList ByteToLineTransformer::add(QByteArrayView bytes) {
    QByteArray data = _pendingBytes + bytes.toByteArray();
    _pendingBytes.clear();
    const qsizetype tail = incompleteTailLength(data);
    QByteArray complete = data.left(data.size() - tail);

    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(complete);
    if (utf8.hasError()) {
        text = QString::fromLatin1(data);  // the whole block, the held-back tail included
    } else {
        // Held back only if the rest decoded: after the Latin-1 reading the tail is already in the
        // text and would appear twice.
        _pendingBytes = data.right(tail);
    }
    QStringList blocks;
    addText(text, blocks);
    return blocks;
}

QStringList ByteToLineTransformer::finish() {
    QStringList blocks;
    if (!_pendingBytes.isEmpty()) {
        // A character cut off by the end of the input: no UTF-8, so one character per byte.
        addText(QString::fromLatin1(_pendingBytes), blocks);
        _pendingBytes.clear();
    }
    if (!_partialLine.isEmpty()) endLine(blocks);
    if (!_buffer.isEmpty()) {
        blocks << _buffer;
        _buffer.clear();
    }
    return blocks;
}

void ByteToLineTransformer::addText(QStringView text, QStringList& blocks) {
    qsizetype start = 0;
    for (qsizetype lf = text.indexOf(u'\n'); lf >= 0; lf = text.indexOf(u'\n', start)) {
        appendToLine(text.sliced(start, lf - start));
        endLine(blocks);
        start = lf + 1;
    }
    appendToLine(text.sliced(start));
}

void ByteToLineTransformer::appendToLine(QStringView piece) {
    if (_lineCut || piece.isEmpty()) return;
    const qsizetype room = _lineLimit - _partialLine.size();
    if (piece.size() <= room) {
        _partialLine += piece;
        return;
    }
    qsizetype kept = std::max<qsizetype>(room, 0);
    // Cutting after a high surrogate would leave half a pair, so one unit less is kept.
    if (kept > 0 && piece[kept - 1].isHighSurrogate()) --kept;
    _partialLine += piece.first(kept);
    _partialLine += QChar(kCutMark);
    _lineCut = true;
}

void ByteToLineTransformer::endLine(QStringList& blocks) {
    _buffer += _partialLine;
    _buffer += u'\n';
    _partialLine.clear();
    _lineCut = false;
    // Checked only once a line is complete, so no block ends inside a line.
    if (_buffer.size() > _blockLimit) {
        blocks << _buffer;
        _buffer.clear();
    }
}
