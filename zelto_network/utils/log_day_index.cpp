#include "utils/log_day_index.h"

#include "utils/log_service.h"

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The first stretch is small so that the newest records show at once.
constexpr qint64 kFirstStretch = 64 * 1024;
constexpr qint64 kStretch = 4 * 1024 * 1024;
// How far the trimmed white space at either end of the text is looked for.
constexpr qint64 kTrimWindow = 64 * 1024;

const QByteArray kUtf8Bom("\xEF\xBB\xBF");

Result<QByteArray> readAt(QFile& file, qint64 at, qint64 size) {
    if (!file.seek(at)) return fail(file.errorString());
    QByteArray bytes = file.read(size);
    if (bytes.size() != size) return fail(file.errorString());
    return bytes;
}

// Whether the whole file decodes as UTF-8. It is checked in pieces cut after a line
// feed, which ends any character, so the pieces fail exactly where the whole would.
Result<bool> isUtf8File(QFile& file) {
    constexpr qint64 kPiece = 4 * 1024 * 1024;
    if (!file.seek(0)) return fail(file.errorString());
    QByteArray carry;
    for (;;) {
        const QByteArray piece = file.read(kPiece);
        if (piece.isEmpty() && file.error() != QFileDevice::NoError)
            return fail(file.errorString());
        const bool last = piece.isEmpty() || file.atEnd();
        const QByteArray bytes = carry.isEmpty() ? piece : carry + piece;
        const qsizetype cut = last ? bytes.size() : bytes.lastIndexOf('\n') + 1;
        if (!log_day_index::isUtf8(QByteArrayView(bytes).first(cut))) return false;
        if (last) return true;
        carry = bytes.mid(cut);
    }
}

// The bytes that one UTF-16 unit of decoded text came from (a surrogate pair counts
// four bytes on its high half).
qint64 encodedSize(QChar c, bool latin1) {
    if (latin1) return 1;
    const char16_t u = c.unicode();
    if (u < 0x80) return 1;
    if (u < 0x800) return 2;
    if (QChar::isHighSurrogate(u)) return 4;
    if (QChar::isLowSurrogate(u)) return 0;
    return 3;
}

QString decoded(const QByteArray& bytes, bool latin1) {
    return latin1 ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
}

// The text's byte range once white space is trimmed from both ends, as the reader
// trims the decoded text (an initial UTF-8 byte order mark is dropped by its decoder).
Result<std::pair<qint64, qint64>> trimmedRange(QFile& file, bool latin1) {
    const qint64 size = file.size();
    qint64 begin = 0;
    const Result<QByteArray> head = readAt(file, 0, std::min(size, kTrimWindow));
    if (!head) return fail(head.error().message);
    if (!latin1 && head->startsWith(kUtf8Bom)) begin = kUtf8Bom.size();
    for (QChar c : decoded(head->mid(begin), latin1)) {
        if (!c.isSpace()) break;
        begin += encodedSize(c, latin1);
    }
    qint64 tailAt = std::max(begin, size - kTrimWindow);
    Result<QByteArray> tail = readAt(file, tailAt, size - tailAt);
    if (!tail) return fail(tail.error().message);
    // Starts the tail on a whole character.
    qsizetype skip = 0;
    while (!latin1 && skip < tail->size() && (static_cast<uchar>(tail->at(skip)) & 0xC0) == 0x80)
        ++skip;
    const QString tailText = decoded(tail->mid(skip), latin1);
    qint64 end = size;
    for (qsizetype i = tailText.size() - 1; i >= 0 && tailText.at(i).isSpace(); --i)
        end -= encodedSize(tailText.at(i), latin1);
    return std::pair<qint64, qint64>{begin, std::max(begin, end)};
}

// The entries among the lines of `bytes` (which start at `at` in the file).
LogDayBatch batchOf(const QByteArray& bytes, qsizetype from, qint64 at, bool latin1,
                    const std::function<qint32(QStringView)>& lineCount) {
    LogDayBatch batch;
    batch.latin1 = latin1;
    qsizetype lineStart = from;
    while (lineStart < bytes.size()) {
        qsizetype lineEnd = bytes.indexOf('\n', lineStart);
        if (lineEnd < 0) lineEnd = bytes.size();
        if (lineEnd > lineStart) {
            const QByteArrayView line =
                QByteArrayView(bytes).sliced(lineStart, lineEnd - lineStart);
            if (auto entry = LogService::readDayLine(line, latin1)) {
                batch.rows.push_back({at + lineStart, static_cast<qint32>(line.size()),
                                      static_cast<qint32>(batch.tsPool.size()),
                                      static_cast<qint32>(entry->ts.size()), 0,
                                      lineCount(entry->msg)});
                batch.tsPool += entry->ts;
            }
        }
        lineStart = lineEnd + 1;
    }
    std::sort(batch.rows.begin(), batch.rows.end(),
              [&batch](const LogDayRow& a, const LogDayRow& b) {
                  return log_day_index::showsBefore(batch.ts(a), a.offset, batch.ts(b), b.offset);
              });
    return batch;
}

}  // namespace

namespace log_day_index {

bool isUtf8(QByteArrayView bytes) {
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = at + bytes.size();
    while (at < end) {
        // Log text is mostly ASCII: eight bytes at a time.
        if (end - at >= 8) {
            std::uint64_t word;
            std::memcpy(&word, at, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                at += 8;
                continue;
            }
        }
        const unsigned char lead = *at;
        if (lead < 0x80) {
            ++at;
            continue;
        }
        // The continuation bytes that follow the lead, and the range of the first one,
        // which refuses overlong forms, surrogates and code points above U+10FFFF.
        int more = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (end - at <= more || at[1] < low || at[1] > high) return false;
        for (int i = 2; i <= more; ++i)
            if ((at[i] & 0xC0) != 0x80) return false;
        at += more + 1;
    }
    return true;
}

Result<> scan(const QString& path, const std::function<void(LogDayBatch&&)>& onBatch,
              const std::function<bool()>& cancelled,
              const std::function<qint32(QStringView)>& lineCount) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString());
    const qint64 size = file.size();

    // The newest lines are read first, as UTF-8 when they are; the whole file is checked
    // after them, so that the first records show without waiting for that pass.
    const qint64 tailAt = std::max<qint64>(0, size - kFirstStretch);
    const Result<QByteArray> tail = readAt(file, tailAt, size - tailAt);
    if (!tail) return fail(tail.error().message);
    const qsizetype tailFrom = tailAt > 0 ? tail->indexOf('\n') + 1 : 0;
    bool latin1 = !isUtf8(QByteArrayView(*tail).sliced(tailFrom));
    bool checked = latin1 || tailAt == 0;

    Result<std::pair<qint64, qint64>> range = trimmedRange(file, latin1);
    if (!range) return fail(range.error().message);
    qint64 end = range->second;
    qint64 stretch = kFirstStretch;
    bool restarted = false;
    while (end > range->first) {
        if (cancelled()) return {};
        const qint64 textBegin = range->first;
        const qint64 begin = std::max(textBegin, end - stretch);
        const Result<QByteArray> bytes = readAt(file, begin, end - begin);
        if (!bytes) return fail(bytes.error().message);
        qsizetype from = 0;
        if (begin > textBegin) {
            // The line cut by the stretch's start is left to the next stretch.
            from = bytes->indexOf('\n') + 1;
            if (from == 0) {
                stretch *= 2;
                continue;
            }
        }
        LogDayBatch batch = batchOf(*bytes, from, begin, latin1, lineCount);
        batch.replacesEarlier = restarted;
        restarted = false;
        onBatch(std::move(batch));
        end = begin > textBegin ? begin + from - 1 : textBegin;
        stretch = kStretch;
        if (checked) continue;
        checked = true;
        const Result<bool> utf8 = isUtf8File(file);
        if (!utf8) return fail(utf8.error().message);
        if (*utf8) continue;
        // Not UTF-8 after all: every line is read again as Latin-1.
        latin1 = true;
        restarted = true;
        range = trimmedRange(file, latin1);
        if (!range) return fail(range.error().message);
        end = range->second;
        stretch = kFirstStretch;
    }
    if (restarted) onBatch(LogDayBatch{{}, {}, latin1, true});
    return {};
}

}  // namespace log_day_index
