/*
 * Passes log records from Logger::log to the subscribed listeners. All loggers share one Root: its
 * level decides whether a record is built at all, and its list says who receives it. Listeners run
 * inside log() itself, so a slow one holds up the caller and one that logs enters log() again.
 */
#include "utils/logger.h"

#include "common/clock.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <utility>
#include <vector>

namespace {

struct Subscription {
    int id;
    logging::Listener listener;
};

struct Root {
    std::atomic<int> level{static_cast<int>(LogLevel::Info)};
    QMutex mutex;
    std::vector<Subscription> subscriptions;
    int nextId = 1;
};

Root& root() {
    // Built on first use, so a logger called during the static initialisation of another file
    // finds it ready.
    static Root r;
    return r;
}

}  // namespace

QString logLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::All:
            return QStringLiteral("ALL");
        case LogLevel::Debug:
            return QStringLiteral("DEBUG");
        case LogLevel::Info:
            return QStringLiteral("INFO");
        case LogLevel::Warning:
            return QStringLiteral("WARNING");
        case LogLevel::Off:
            return QStringLiteral("OFF");
    }
    return QStringLiteral("INFO");
}

void Logger::log(LogLevel level, const QString& message) const {
    Root& r = root();
    // With the root at Info (800), Debug (700) stops here, while Info itself and Warning (900)
    // pass.
    if (static_cast<int>(level) < r.level.load()) return;
    const LogRecord record{level, message, _name, Clock::instance().now()};
    // Copy the listeners so that one of them may subscribe or log without deadlocking.
    std::vector<Subscription> listeners;
    {
        QMutexLocker lock(&r.mutex);
        listeners = r.subscriptions;
    }
    // A listener unsubscribed after the copy was taken still gets this record.
    for (const Subscription& s : listeners) s.listener(record);
}

void logging::setRootLevel(LogLevel level) { root().level.store(static_cast<int>(level)); }

LogLevel logging::rootLevel() { return static_cast<LogLevel>(root().level.load()); }

int logging::subscribe(Listener listener) {
    Root& r = root();
    QMutexLocker lock(&r.mutex);
    const int id = r.nextId++;
    r.subscriptions.push_back({id, std::move(listener)});
    return id;
}

void logging::unsubscribe(int id) {
    Root& r = root();
    QMutexLocker lock(&r.mutex);
    std::erase_if(r.subscriptions, [id](const Subscription& s) { return s.id == id; });
}
