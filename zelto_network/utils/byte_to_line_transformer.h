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
class ByteToLineTransformer {
public:
    static constexpr qsizetype kDefaultBlockLimit = 1048576;

    explicit ByteToLineTransformer(qsizetype blockLimit = kDefaultBlockLimit)
        : _blockLimit(blockLimit) {}

    // The blocks that these bytes completed.
    QStringList add(QByteArrayView bytes);
    // The rest at the end of the input: the last partial line gets its line feed.
    QStringList finish();

private:
    void addText(const QString& text, QStringList& blocks);

    qsizetype _blockLimit;
    QByteArray _pendingBytes;  // the start of a character whose other bytes are still to come
    QString _partialLine;
    QString _buffer;
};
