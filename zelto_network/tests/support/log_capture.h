#pragma once

#include "utils/logger.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

// Collects every logger record made while it lives, whatever the root level says,
// so a test can assert what a component logged. Records from worker threads are
// collected too.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QList<LogRecord> records() const;
    // Messages in logging order, of one logger ("t3", "t4") or of all when empty.
    QStringList messages(const QString& loggerName = {}) const;
    // Whether some message contains `fragment`.
    bool contains(const QString& fragment) const;
    void clear();

    // The lines of the plain-text log "app_logs.log" in the current logs folder, with
    // their line feeds removed; empty when the file does not exist.
    static QStringList plainTextLines();

private:
    int _subscription;
    LogLevel _previousRootLevel;
    mutable QMutex _mutex;
    QList<LogRecord> _records;
};
