/*
 * Subscribes to the logger for the object's lifetime and keeps a copy of each record under a
 * mutex, since records may arrive from worker threads. The searches work on a snapshot of that
 * list, while the plain-text reader goes to the log file itself.
 */
#include "log_capture.h"

#include "utils/file_logger.h"

#include <QFile>
#include <QMutexLocker>

LogCapture::LogCapture() : _previousRootLevel(logging::rootLevel()) {
    logging::setRootLevel(LogLevel::All);
    _subscription = logging::subscribe([this](const LogRecord& record) {
        QMutexLocker lock(&_mutex);
        _records.append(record);
    });
}

LogCapture::~LogCapture() {
    // The callback holds this object's address, so it is detached before the mutex and the list
    // are destroyed.
    logging::unsubscribe(_subscription);
    logging::setRootLevel(_previousRootLevel);
}

QList<LogRecord> LogCapture::records() const {
    QMutexLocker lock(&_mutex);
    return _records;
}

void LogCapture::clear() {
    QMutexLocker lock(&_mutex);
    _records.clear();
}

QStringList LogCapture::messages(const QString& loggerName) const {
    QStringList out;
    // records() takes the mutex and releases it again; holding it here as well would deadlock, as
    // QMutex is not recursive.
    for (const LogRecord& r : records()) {
        if (loggerName.isEmpty() || r.loggerName == loggerName) out << r.message;
    }
    return out;
}

bool LogCapture::contains(const QString& fragment) const {
    for (const LogRecord& r : records()) {
        if (r.message.contains(fragment)) return true;
    }
    return false;
}

QStringList LogCapture::plainTextLines() {
    const Result<QString> path = FileLogger::filePath();
    if (!path.has_value()) return {};
    QFile file(path.value());
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // "a\nb\n" splits into "a", "b" and an empty piece; only that last piece goes, so blank lines
    // inside the log stay.
    if (!lines.isEmpty() && lines.constLast().isEmpty()) lines.removeLast();
    return lines;
}
