/*
 * Serves list rows from one of two sources: records held in memory, or places in a day file whose
 * lines are read on demand. For a day file, a pool thread scans and puts batches into a mailbox
 * under a mutex, then raises a progress value; the watcher's signal makes the model take the
 * batches and insert their rows in display order. A new read, new records or the destructor
 * cancels the mailbox and raises the generation, which tells an older read on resuming that it is
 * outdated. The worker touches the mailbox and its own breaker copy, never the rows.
 */
#include "utils/log_record_model.h"

#include "utils/async.h"
#include "utils/log_service.h"

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

// Decoded lines kept for the rows on screen and around them.
constexpr int kDecodedLines = 2048;
// Beyond this many separate places for one stretch (a file whose lines are far from
// time order) the rows are merged and the view reset instead.
constexpr size_t kMaxInsertRuns = 32;

}  // namespace

// What a day-file read hands from its worker to the model.
struct LogRecordModel::Mailbox {
    // Guards `batches` alone; `cancelled` is atomic, so the scan can ask it without the lock.
    std::mutex mutex;
    std::vector<LogDayBatch> batches;
    std::atomic<bool> cancelled{false};
};

LogRecordModel::LogRecordModel(QObject* parent)
    : QAbstractListModel(parent), _decoded(kDecodedLines) {
    // Qt limits how often progress signals are sent, so one signal may stand for several batches;
    // takeBatches therefore empties the mailbox each time.
    connect(&_reading, &QFutureWatcher<bool>::progressValueChanged, this,
            &LogRecordModel::takeBatches);
}

LogRecordModel::~LogRecordModel() { endRead(); }

int LogRecordModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return static_cast<int>(_source == Source::records ? _records.size() : qsizetype(_rows.size()));
}

QVariant LogRecordModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    switch (role) {
        case Qt::DisplayRole: {
            const LogEntry e = entry(index.row());
            return QString(e.level + QStringLiteral(" - ") + e.ts);
        }
        case MsgRole:
            return entry(index.row()).msg;
        default:
            return {};
    }
}

LogEntry LogRecordModel::entry(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    if (_source == Source::records) return _records.at(row);
    const LogDayRow& place = _rows[static_cast<size_t>(row)];
    // The key is the line's offset, not its row, because rows move down as later batches are
    // inserted above them. The result is a copy, since the cache may drop its object at a later
    // insert.
    if (const LogEntry* known = _decoded.object(place.offset)) return *known;
    LogEntry decoded;
    if (_file.seek(place.offset)) {
        if (auto line = LogService::readDayLine(_file.read(place.length), _latin1))
            decoded = std::move(*line);
    }
    // A line that could not be read or parsed is kept as an empty entry too, so it is not tried
    // again at every repaint.
    _decoded.insert(place.offset, new LogEntry(decoded));
    return decoded;
}

std::vector<std::vector<int>> LogRecordModel::lineStartsOf(const QList<LogEntry>& records,
                                                           LineBreaker& breaker) {
    std::vector<std::vector<int>> starts;
    starts.reserve(static_cast<size_t>(records.size()));
    for (const LogEntry& record : records) starts.push_back(breaker.lineStarts(record.msg));
    return starts;
}

const std::vector<int>& LogRecordModel::lineStarts(int row) const {
    static const std::vector<int> none{0};
    if (row < 0 || row >= rowCount()) return none;
    if (_source == Source::dayFile) {
        _dayRowLineStarts = _breaker->lineStarts(entry(row).msg);
        return _dayRowLineStarts;
    }
    // An empty vector marks a record not measured yet, so resizing is enough to fill in for starts
    // the caller did not supply.
    _lineStarts.resize(static_cast<size_t>(_records.size()));
    std::vector<int>& starts = _lineStarts[static_cast<size_t>(row)];
    if (starts.empty()) starts = _breaker->lineStarts(_records.at(row).msg);
    return starts;
}

int LogRecordModel::lineCount(int row) const {
    if (row < 0 || row >= rowCount()) return 1;
    // Counted by the scan, so asking a row's height reads nothing from the file.
    if (_source == Source::dayFile) return _rows[static_cast<size_t>(row)].lines;
    return static_cast<int>(lineStarts(row).size());
}

void LogRecordModel::setLineBreaker(std::unique_ptr<LineBreaker> breaker) {
    // Comes first because the new read below copies this breaker for its worker.
    _breaker = std::move(breaker);
    if (_source == Source::dayFile) {
        if (_file.isOpen())
            async::fireAndForget(readDayFile(_file.fileName()), QStringLiteral("readDayFile"));
        return;
    }
    emit layoutAboutToBeChanged();
    _lineStarts.clear();
    emit layoutChanged();
}

void LogRecordModel::endRead() {
    // The worker holds the mailbox through its own shared pointer, so it can still see the flag
    // after the model lets go. Batches left in there are never shown.
    if (_mailbox) _mailbox->cancelled = true;
    _mailbox.reset();
    ++_generation;
}

void LogRecordModel::setRecords(QList<LogEntry> records, std::vector<std::vector<int>> lineStarts) {
    endRead();
    beginResetModel();
    _source = Source::records;
    _records = std::move(records);
    _lineStarts = std::move(lineStarts);
    _rows = {};
    _tsPools = {};
    _decoded.clear();
    _file.close();
    endResetModel();
}

QCoro::Task<bool> LogRecordModel::readDayFile(QString path) {
    endRead();
    const quint64 read = _generation;
    beginResetModel();
    _source = Source::dayFile;
    _records.clear();
    _lineStarts.clear();
    _rows = {};
    _tsPools = {};
    // Offsets repeat from file to file, so an entry kept from the last file would show up as a
    // line of this one.
    _decoded.clear();
    _file.close();
    _file.setFileName(path);
    const bool opened = _file.open(QIODevice::ReadOnly);
    endResetModel();
    _firstShown = false;
    if (!opened) {
        // Sent on failure as well, so that whoever waits for the first rows is not left waiting.
        emit firstRowsShown();
        co_return false;
    }

    auto mailbox = std::make_shared<Mailbox>();
    _mailbox = mailbox;
    std::shared_ptr<LineBreaker> breaker = lineBreakerCopy();
    QFuture<bool> scanning = QtConcurrent::run([mailbox, path, breaker](QPromise<bool>& promise) {
        int handed = 0;
        const Result<> scanned = log_day_index::scan(
            path,
            [&](LogDayBatch&& batch) {
                {
                    const std::lock_guard<std::mutex> lock(mailbox->mutex);
                    mailbox->batches.push_back(std::move(batch));
                }
                // A progress value can only rise, so the number of batches handed over serves as
                // one. It is set after the batch is in the mailbox, so the signal finds it there.
                promise.setProgressValue(++handed);
            },
            [&mailbox] { return mailbox->cancelled.load(); },
            [&breaker](QStringView message) {
                return static_cast<qint32>(breaker->lineStarts(message).size());
            });
        promise.addResult(scanned.has_value());
    });
    _reading.setFuture(scanning);
    // The future is passed as a parameter, not captured: the coroutine's frame keeps parameters,
    // while the lambda itself is gone after this statement.
    auto reading = _owner.wait(
        [](QFuture<bool> future) -> QCoro::Task<bool> { co_return co_await future; }(scanning),
        QStringLiteral("log day file read"));
    const std::optional<bool> scanned = co_await std::move(reading);
    // The ended wait is tested before the generation, so in that case no member is read.
    if (!scanned || read != _generation) co_return false;
    // Takes what no progress signal has fetched yet, so every row is in before the task completes.
    takeBatches();
    if (!_firstShown) {
        _firstShown = true;
        emit firstRowsShown();
    }
    co_return *scanned;
}

void LogRecordModel::takeBatches() {
    if (!_mailbox) return;
    std::vector<LogDayBatch> batches;
    {
        const std::lock_guard<std::mutex> lock(_mailbox->mutex);
        // Swapping keeps the lock short; the worker does not wait while rows are inserted.
        batches.swap(_mailbox->batches);
    }
    for (LogDayBatch& batch : batches) addBatch(std::move(batch));
    if (!_rows.empty() && !_firstShown) {
        _firstShown = true;
        emit firstRowsShown();
    }
}

void LogRecordModel::addBatch(LogDayBatch&& batch) {
    // Handled before the test for an empty batch, since the earlier rows must go even when nothing
    // replaces them.
    if (batch.replacesEarlier) {
        beginResetModel();
        _rows = {};
        _tsPools = {};
        _decoded.clear();
        endResetModel();
    }
    if (batch.rows.empty()) return;
    _latin1 = batch.latin1;
    const auto pool = static_cast<qint32>(_tsPools.size());
    _tsPools.push_back(std::move(batch.tsPool));
    // `tsAt` counts within the batch's own pool, so rows need their pool number before they can be
    // compared with rows of other batches.
    for (LogDayRow& row : batch.rows) row.pool = pool;
    const auto ts = [this](const LogDayRow& row) {
        return QStringView(_tsPools[static_cast<size_t>(row.pool)]).mid(row.tsAt, row.tsSize);
    };
    const auto above = [&ts](const LogDayRow& a, const LogDayRow& b) {
        return log_day_index::showsBefore(ts(a), a.offset, ts(b), b.offset);
    };

    // The places among the shown rows where runs of the stretch's rows go. A file
    // written in time order gives one run at the end.
    struct Run {
        size_t at, from, to;
    };
    // With shown `ts` 9, 7, 3 and a batch 8, 5, 4, the 8 goes at place 1, and 5 and 4 together at
    // place 2: the runs {1, 0, 1} and {2, 1, 3}. With no rows shown yet, the whole batch is one
    // run.
    std::vector<Run> runs;
    size_t searchFrom = 0;
    for (size_t i = 0; i < batch.rows.size() && runs.size() <= kMaxInsertRuns;) {
        const size_t at = static_cast<size_t>(
            std::lower_bound(_rows.begin() + static_cast<std::ptrdiff_t>(searchFrom), _rows.end(),
                             batch.rows[i], above) -
            _rows.begin());
        size_t j = i + 1;
        while (j < batch.rows.size() && (at == _rows.size() || above(batch.rows[j], _rows[at])))
            ++j;
        runs.push_back({at, i, j});
        i = j;
        // The batch is sorted, so its next row cannot belong above this place.
        searchFrom = at;
    }
    // The search stops at 33 runs and nothing has been inserted by then, so the merge starts from
    // untouched rows.
    if (runs.size() > kMaxInsertRuns) {
        beginResetModel();
        std::deque<LogDayRow> merged;
        std::merge(_rows.begin(), _rows.end(), batch.rows.begin(), batch.rows.end(),
                   std::back_inserter(merged), above);
        _rows.swap(merged);
        endResetModel();
        return;
    }
    // From the last place back, so that the earlier places stay where they were.
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        const int first = static_cast<int>(run->at);
        // The last row is inclusive: the run {2, 1, 3} announces rows 2 to 3.
        beginInsertRows({}, first, first + static_cast<int>(run->to - run->from) - 1);
        _rows.insert(_rows.begin() + static_cast<std::ptrdiff_t>(run->at),
                     batch.rows.begin() + static_cast<std::ptrdiff_t>(run->from),
                     batch.rows.begin() + static_cast<std::ptrdiff_t>(run->to));
        endInsertRows();
    }
}
