#pragma once

#include "common/result.h"

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

// Where one entry of a JSON day file lies, for a viewer that reads each line again only
// when it is shown: a 100 MB day file then costs a few dozen bytes per line instead of
// twice its size in decoded text.
struct LogDayRow {
    qint64 offset = 0;  // the line's first byte in the file
    qint32 length = 0;  // its bytes, without the line feed
    qint32 tsAt = 0;    // its entry's `ts` in a text pool
    qint32 tsSize = 0;
    qint32 pool = 0;   // which pool, for a viewer that keeps each batch's pool as it came
    qint32 lines = 1;  // the lines its message is shown in
};

// A stretch of a day file's entries, newest `ts` first (equal ones in file order), and
// the `ts` texts its rows point into.
struct LogDayBatch {
    std::vector<LogDayRow> rows;
    QString tsPool;
    bool latin1 = false;  // the file is no UTF-8, so every line is Latin-1
    // The file proved to be no UTF-8 after its first stretch was read as UTF-8: the rows
    // handed before this batch are dropped.
    bool replacesEarlier = false;

    QStringView ts(const LogDayRow& row) const {
        return QStringView(tsPool).mid(row.tsAt, row.tsSize);
    }
};

namespace log_day_index {

// Whether `bytes` are UTF-8 as Qt's decoder takes it (no overlong forms, surrogates,
// code points above U+10FFFF or cut-off characters), without decoding them.
bool isUtf8(QByteArrayView bytes);

// Whether `a` is shown above `b`: the newer `ts` first, equal ones in file order. `ts`
// values compare as the landed reader sorts them, as text.
inline bool showsBefore(QStringView tsA, qint64 offsetA, QStringView tsB, qint64 offsetB) {
    const int order = tsA.compare(tsB);
    return order != 0 ? order > 0 : offsetA < offsetB;
}

// Finds the entries of the day file at `path` as LogService::readDayText does (UTF-8,
// else Latin-1 for the whole file; the text trimmed; lines that are no entry skipped),
// reading from the end of the file, where the newest lines are, towards its start. Each
// stretch read goes to `onBatch` at once, the first one small so that a viewer can show
// the newest records early; the whole file's encoding is checked after that first
// stretch, and a file that proves to be no UTF-8 is read again (its first batch then
// replaces the earlier ones). Stops between stretches once `cancelled` holds. Each row's
// `lines` is what `lineCount` answers for its message. Blocks: run it in a worker. Fails
// when the file cannot be read.
Result<> scan(const QString& path, const std::function<void(LogDayBatch&&)>& onBatch,
              const std::function<bool()>& cancelled,
              const std::function<qint32(QStringView message)>& lineCount);

}  // namespace log_day_index
