/*
 * Hands out one shared Logger per name, built on first request under a mutex and kept in a static
 * map keyed by the name's text.
 */
#include "utils/logger_factory.h"

#include <QMutex>
#include <QMutexLocker>

#include <map>
#include <memory>

QString loggerNameKey(LoggerName name) {
    switch (name) {
        case LoggerName::t3:
            return QStringLiteral("t3");
        case LoggerName::t4:
            return QStringLiteral("t4");
    }
    return QStringLiteral("t3");
}

QString loggerNameText(LoggerName name) {
    return QStringLiteral("LoggerName.") + loggerNameKey(name);
}

const Logger& LoggerFactory::createLogger(LoggerName name) {
    // Loggers are never forgotten, so the references handed out stay valid.
    static QMutex mutex;
    static std::map<QString, std::unique_ptr<Logger>> loggers;
    QMutexLocker lock(&mutex);
    const QString key = loggerNameKey(name);
    // Indexing inserts a null pointer for a new key, which the next line fills; later calls find
    // it set.
    auto& slot = loggers[key];
    if (!slot) slot = std::make_unique<Logger>(key);
    return *slot;
}
