#pragma once

#include "common/task_owner.h"
#include "utils/line_breaker.h"
#include "utils/log_day_index.h"
#include "utils/log_entry.h"

#include <QAbstractListModel>
#include <QCache>
#include <QFile>
#include <QFutureWatcher>
#include <QList>

#include <qcoro/qcorotask.h>

#include <deque>
#include <memory>
#include <vector>

// The records of the log viewer, one row each. A JSON day file is shown without being
// held: its rows are the places of its entries, newest first, and a row reads and
// decodes its line when the view asks for it. Records read whole (the agent log's
// blocks) are held as they are. Each row is as tall as the lines its whole message is
// shown in, which the line breaker decides: a day file's are counted while it is read.
class LogRecordModel : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogRecordModel)
public:
    enum Role {
        MsgRole = Qt::UserRole + 1,
    };

    explicit LogRecordModel(QObject* parent = nullptr);
    ~LogRecordModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    // Display: "level - ts".
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    LogEntry entry(int row) const;
    // Whether the rows are whole records held in memory rather than places in a day file.
    bool holdsRecords() const { return _source == Source::records; }
    // Where each shown line of a row's message starts; valid until the next call.
    const std::vector<int>& lineStarts(int row) const;
    // How many lines a row's message is shown in.
    int lineCount(int row) const;

    // Breaks the messages into the lines they are shown in from now on (at first, only
    // line feeds break them); the rows are measured again, a day file by reading it again.
    void setLineBreaker(std::unique_ptr<LineBreaker> breaker);
    // A copy of the line breaker, for a worker.
    std::shared_ptr<LineBreaker> lineBreakerCopy() const { return _breaker->copy(); }

    // Shows these records, with the line starts of their messages when they are counted
    // already (lineStartsOf, in a worker: an agent log's blocks hold millions of lines).
    // Ends a day-file read still running.
    void setRecords(QList<LogEntry> records, std::vector<std::vector<int>> lineStarts = {});
    // Where each line of each record's message starts, as `breaker` breaks them. Blocks.
    static std::vector<std::vector<int>> lineStartsOf(const QList<LogEntry>& records,
                                                      LineBreaker& breaker);
    void clear() { setRecords({}); }
    // Shows the entries of the JSON day file at `path`, read in a worker from the file's
    // end: the newest rows appear while the rest is still read. Completes when the file is
    // read: true, or false when it could not be read or another read, `setRecords` or
    // the model's end came first.
    QCoro::Task<bool> readDayFile(QString path);

signals:
    // A day-file read has shown its first rows (or found none).
    void firstRowsShown();

private:
    enum class Source { records, dayFile };
    struct Mailbox;

    void endRead();
    void takeBatches();
    void addBatch(LogDayBatch&& batch);

    Source _source = Source::records;
    std::unique_ptr<LineBreaker> _breaker = std::make_unique<LineFeedBreaker>();
    QList<LogEntry> _records;
    mutable std::vector<std::vector<int>> _lineStarts;
    mutable std::vector<int> _dayRowLineStarts;  // of the day-file row asked for last

    // A deque and one pool per batch: growing them never copies what is there, which on
    // the UI thread took up to 0.2 s for a 100 MB file.
    std::deque<LogDayRow> _rows;
    std::vector<QString> _tsPools;
    bool _latin1 = false;
    bool _firstShown = false;
    mutable QFile _file;
    mutable QCache<qint64, LogEntry> _decoded;  // by line offset
    std::shared_ptr<Mailbox> _mailbox;
    QFutureWatcher<bool> _reading;
    quint64 _generation = 0;
    // Last: going first, it ends the read's wait while the rest is still here.
    async::TaskOwner _owner;
};
