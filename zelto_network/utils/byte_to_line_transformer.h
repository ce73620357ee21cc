#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

// Turns a stream of byte blocks into text blocks of whole lines, each line ending with
// a line feed. A block is closed as soon as it holds more than `blockLimit` UTF-16
// units, so every block but the last is just over the limit. Bytes are read as UTF-8,
// a character split between two incoming blocks decoded whole; an incoming block with
// bytes that are no UTF-8 is read as Latin-1 instead. Carriage returns stay.
// One line holds at most `lineLimit` UTF-16 units: a longer one keeps its first units
// (never half a character), is marked with "…" where it was cut, as the log viewer
// marks the rows it cuts, and its rest up to the next line feed is dropped unread into
// memory. Text is appended in place, so reading takes time in step with its length
// whatever the length of its lines.
class ByteToLineTransformer {
public:
    static constexpr qsizetype kDefaultBlockLimit = 1048576;
    static constexpr qsizetype kDefaultLineLimit = 1048576;
    static constexpr char16_t kCutMark = u'\u2026';

    explicit ByteToLineTransformer(qsizetype blockLimit = kDefaultBlockLimit,
                                   qsizetype lineLimit = kDefaultLineLimit)
        : _blockLimit(blockLimit), _lineLimit(lineLimit) {}

    // The blocks that these bytes completed.
    QStringList add(QByteArrayView bytes);
    // The rest at the end of the input: the last partial line gets its line feed.
    QStringList finish();

private:
    void addText(QStringView text, QStringList& blocks);
    void appendToLine(QStringView piece);
    void endLine(QStringList& blocks);

    qsizetype _blockLimit;
    qsizetype _lineLimit;
    QByteArray _pendingBytes;  // the start of a character whose other bytes are still to come
    QString _partialLine;
    bool _lineCut = false;  // the partial line is over its limit: the rest is dropped
    QString _buffer;
};
