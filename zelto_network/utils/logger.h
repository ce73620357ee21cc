#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

// The named-logger facility: loggers by name, levels with a name and a value, one root
// level, and subscriptions that receive every record of every logger. Records made
// while nobody listens go nowhere.

enum class LogLevel : int {
    All = 0,
    Debug = 700,
    Info = 800,
    Warning = 900,
    Off = 2000,
};

// "ALL", "DEBUG", "INFO", "WARNING", "OFF".
QString logLevelName(LogLevel level);

struct LogRecord {
    LogLevel level = LogLevel::Info;
    QString message;
    QString loggerName;
    QDateTime time;  // from the clock seam, when the record was made

    QString levelName() const { return logLevelName(level); }
};

class Logger {
public:
    explicit Logger(QString name) : _name(std::move(name)) {}

    const QString& name() const { return _name; }

    void info(const QString& message) const { log(LogLevel::Info, message); }
    void warning(const QString& message) const { log(LogLevel::Warning, message); }
    // Dropped when below the root level; otherwise handed to every subscriber.
    void log(LogLevel level, const QString& message) const;

private:
    QString _name;
};

namespace logging {

using Listener = std::function<void(const LogRecord&)>;

// The level below which records are dropped; INFO until someone changes it.
void setRootLevel(LogLevel level);
LogLevel rootLevel();

// Listeners are called on the thread that logs, in subscription order.
// The id removes the subscription again.
int subscribe(Listener listener);
void unsubscribe(int id);

}  // namespace logging
