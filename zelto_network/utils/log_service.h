#pragma once

#include "common/result.h"
#include "utils/log_entry.h"

#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// The kinds of log file the cleanup and the log viewer know, in this order.
enum class LoggerType {
    agent,
    server,
    edge,
    storage,
};

// "agent", "server", "edge", "storage".
QString loggerTypeName(LoggerType type);
QList<LoggerType> allLoggerTypes();

// The first "yyyy-MM-dd" in a file name, when it is a real date.
std::optional<QDate> logFileDate(const QString& fileName);

// Routes every logger record into the JSON day files of the logs folder
// ("storage-<date>.log" for `t3`, "server-<date>.log" for the rest), echoes it to
// standard output, and reads and prunes the log files.
class LogService : public QObject {
    Q_OBJECT
public:
    explicit LogService(QObject* parent = nullptr);
    ~LogService() override;

    // Lets every level through, subscribes to every record for the life of the process
    // and sends the failures of unawaited tasks to the `t3` logger. Later calls, on this
    // or another object, change nothing.
    void init();

    // Appends one entry to its day file; the date is the clock's today at this moment,
    // not the entry's `ts`. A failed append is reported on standard error ("写入日志失败: …").
    static void log(const LogEntry& entry);

    // The logs folder, joined with `fileName` when given. Fails with "无法初始化日志目录"
    // when the folder cannot be had.
    static Result<QString> getLogDir(const QString& fileName = {});
    // Today's day file of that kind: <logs>/<kind>-yyyy-MM-dd.log.
    static Result<QString> getLogTypeNameFilePath(const QString& kind);

    // --- cleanup ---

    // Once per calendar day: for each kind keeps the files dated within the last seven
    // days and at least the seven newest, deletes the rest, then records the day.
    static QCoro::Task<> cleanupOldLogs();
    static bool hasCleanedToday();

    // --- readers ---

    // Entries of one JSON day file, newest `ts` first. `name` is joined to the logs folder
    // (or its sub-folder `subFolder`); an absolute name is used as it is. Runs in a
    // worker; any failure gives an empty list.
    static QCoro::Task<QList<LogEntry>> getLogFileContent2(QString name, QString subFolder = {});
    // The entries of a day file's bytes (UTF-8, else Latin-1), one JSON entry a line,
    // newest `ts` first; lines that are no entry are skipped.
    static QList<LogEntry> readDayText(const QByteArray& bytes);
    // One line of a day file as an entry: its UTF-8 bytes, or Latin-1 bytes when the file
    // is no UTF-8. Null when the line is no entry.
    static std::optional<LogEntry> readDayLine(QByteArrayView line, bool latin1);
    // One agent log cut into blocks of whole lines of about 1048576 characters, numbered
    // from "1". `name` is joined to the logs folder's sub-folder "t4" unless absolute.
    static QCoro::Task<QList<LogEntry>> getLogFileContent3(QString name);

    // Names of the ".log" files directly in that sub-folder of the logs folder (the logs
    // folder itself when empty), newest date in the name first; undated names last.
    static QStringList getAllLogFileNames(const QString& subFolder = {});
    // Full paths of the files directly in `folder` whose base name holds `day`'s date.
    static QStringList getTodayLogFiles(const QDate& day, const QString& folder);
    // The files whose name holds `tag` followed by "-yyyy-MM-dd[THH-mm].log", letter case
    // ignored; order kept. `tag` is a kind name.
    static QStringList getLogsNameByTags(const QStringList& files, const QString& tag);
};
