/*
 * Turns logger records into JSON lines in a file per day and echoes them to the console. init()
 * subscribes handleRecord, which masks the message, passes the entry to appendToDayFile and prints
 * it only if that returns true. The path is worked out anew for each entry from the logs folder,
 * the kind and the clock's date, so the change at midnight needs no stored state. Task failures
 * and flow notes take the same route, since their sinks log through `t3`.
 */
#include "utils/log_service.h"

#include "common/clock.h"
#include "common/flow_note.h"
#include "utils/async.h"
#include "utils/console.h"
#include "utils/file_helper.h"
#include "utils/logger_factory.h"
#include "utils/masking.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>

namespace {

// Month and day are padded to two digits to fit the yyyy-MM-dd form: kind "server" on 7 March 2025
// gives "server-2025-03-07.log".
QString dayFileName(const QString& kind, const QDate& day) {
    return kind + QLatin1Char('-') + QString::number(day.year()) + QLatin1Char('-') +
           QStringLiteral("%1").arg(day.month(), 2, 10, QLatin1Char('0')) + QLatin1Char('-') +
           QStringLiteral("%1").arg(day.day(), 2, 10, QLatin1Char('0')) + QStringLiteral(".log");
}

// False when the record cannot even be placed (no logs folder): it is then neither
// written nor echoed. A failed write itself is reported and counts as handled.
bool appendToDayFile(const LogEntry& entry) {
    const QString kind =
        entry.logger == QLatin1String("t3") ? QStringLiteral("storage") : QStringLiteral("server");
    const Result<QString> path = LogService::getLogTypeNameFilePath(kind);
    if (!path) return false;
    const QFileInfo info(*path);
    // Opening for append creates a missing file but not its folder, so the folder is made first.
    if (!info.exists() && !QDir().mkpath(info.absolutePath())) return false;

    QFile file(*path);
    const QByteArray line = QByteArray::fromStdString(entry.toJsonLine()) + '\n';
    // The bytes may still sit in QFile's buffer after write(), so flush() is part of the test: a
    // full disk may show up only there.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(line) != line.size() ||
        !file.flush()) {
        // Not sent through a logger: that record would come back to handleRecord and try the same
        // write again.
        printToStandardError(QStringLiteral("写入日志失败: ") + file.errorString());
    }
    return true;
}

void handleRecord(const LogRecord& record) {
    const LogEntry entry{record.levelName(), LogEntry::timestampText(record.time),
                         masking::maskSecrets(record.message), record.loggerName};
    if (!appendToDayFile(entry)) return;
    printToConsole(entry.level + QStringLiteral(": ") + entry.ts + QStringLiteral(": ") +
                   entry.msg);
}

}  // namespace

QString loggerTypeName(LoggerType type) {
    switch (type) {
        case LoggerType::agent:
            return QStringLiteral("agent");
        case LoggerType::server:
            return QStringLiteral("server");
        case LoggerType::edge:
            return QStringLiteral("edge");
        case LoggerType::storage:
            return QStringLiteral("storage");
    }
    return QStringLiteral("storage");
}

QList<LoggerType> allLoggerTypes() {
    return {LoggerType::agent, LoggerType::server, LoggerType::edge, LoggerType::storage};
}

LogService::LogService(QObject* parent) : QObject(parent) {}

LogService::~LogService() = default;

void LogService::init() {
    // Once per process: a second subscription would write every line twice.
    static std::atomic<bool> subscribed{false};
    // exchange() sets the flag and returns its old value in one step, so of two threads calling at
    // once only one goes on.
    if (subscribed.exchange(true)) return;
    logging::setRootLevel(LogLevel::All);
    // Lasts for the life of the process: records are routed even after this object is gone.
    logging::subscribe(&handleRecord);
    async::setFailureSink([](const QString& what, const QString& error) {
        static const Logger& log = LoggerFactory::createLogger(LoggerName::t3);
        log.warning(QStringLiteral("[Task] ") + what + QStringLiteral(" failed: ") + error);
    });
    async::setFlowNoteSink([](const QString& line) {
        static const Logger& log = LoggerFactory::createLogger(LoggerName::t3);
        log.info(QStringLiteral("[Flow] ") + line);
    });
}

void LogService::log(const LogEntry& entry) { appendToDayFile(entry); }

Result<QString> LogService::getLogDir(const QString& fileName) {
    const Result<QString> logs = FileHelper::getLogsPath();
    if (!logs || logs->isEmpty()) return fail(QStringLiteral("无法初始化日志目录"));
    if (fileName.isEmpty()) return logs;
    // filePath() returns an absolute `fileName` without putting the logs folder before it.
    return QDir::toNativeSeparators(QDir(*logs).filePath(fileName));
}

Result<QString> LogService::getLogTypeNameFilePath(const QString& kind) {
    return getLogDir(dayFileName(kind, Clock::instance().now().date()));
}
