#pragma once

#include "common/clock.h"
#include "common/test_clock.h"
#include "services/storage_library_worker.h"
#include "support/task_probe.h"
#include "utils/registry.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

// The storage node library's stand-in (testing/fake_trevasn) for one test: a state folder
// named in FAKE_TREVASN_STATE, the library copied into an install folder under the name the
// product opens, and readers of what it recorded.
class TrevasnStandIn {
public:
    using Json = nlohmann::ordered_json;

    // Puts `library` (the full stand-in by default) into `installFolder` as libtrevasn.so;
    // no copy when `installFolder` is empty.
    explicit TrevasnStandIn(const QString& installFolder,
                            const QString& library = QStringLiteral(FAKE_TREVASN_LIBRARY)) {
        if (!_state.isValid())
            throw std::runtime_error("cannot create the stand-in's state folder");
        _hadState = qEnvironmentVariableIsSet("FAKE_TREVASN_STATE");
        _previousState = qgetenv("FAKE_TREVASN_STATE");
        qputenv("FAKE_TREVASN_STATE", QFile::encodeName(_state.path()));
        if (!installFolder.isEmpty()) {
            const QString target = QDir(installFolder).filePath(QStringLiteral("libtrevasn.so"));
            QFile::remove(target);
            if (!QFile::copy(library, target))
                throw std::runtime_error("cannot copy the storage library stand-in");
        }
    }
    ~TrevasnStandIn() {
        if (_hadState) {
            qputenv("FAKE_TREVASN_STATE", _previousState);
        } else {
            qunsetenv("FAKE_TREVASN_STATE");
        }
    }
    TrevasnStandIn(const TrevasnStandIn&) = delete;
    TrevasnStandIn& operator=(const TrevasnStandIn&) = delete;

    QString stateFolder() const { return _state.path(); }

    // rules.json: per method one rule for every call, or a list of rules for its calls in
    // turn; "daemon" sets how the daemon's flags follow a start or a stop.
    void setRules(const Json& rules) const {
        write(QStringLiteral("rules.json"), QByteArray::fromStdString(rules.dump()));
    }
    // Ends a stall on the file `name` ({"stallUntil": name}).
    void release(const QString& name) const { write(name, QByteArray()); }

    // Every request the library received: {"method", "params", "request", "thread"}.
    QList<Json> calls() const {
        QList<Json> calls;
        for (const QByteArray& line : read(QStringLiteral("calls.jsonl")).split('\n')) {
            if (!line.isEmpty()) calls.append(Json::parse(line.toStdString()));
        }
        return calls;
    }
    QStringList methods() const {
        QStringList methods;
        for (const Json& call : calls())
            methods << QString::fromStdString(call["method"].get<std::string>());
        return methods;
    }
    QStringList requests() const {
        QStringList requests;
        for (const Json& call : calls())
            requests << QString::fromStdString(call["request"].get<std::string>());
        return requests;
    }
    // {"handedOut", "givenBack", "givenBackTwice", "unknown", "outstanding"}
    Json memory() const {
        const QByteArray text = read(QStringLiteral("memory.json"));
        return text.isEmpty() ? Json::object() : Json::parse(text.toStdString());
    }

private:
    QByteArray read(const QString& name) const {
        QFile file(QDir(_state.path()).filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void write(const QString& name, const QByteArray& bytes) const {
        QFile file(QDir(_state.path()).filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            throw std::runtime_error("cannot write the stand-in's " + name.toStdString());
        }
    }

    QTemporaryDir _state;
    bool _hadState = false;
    QByteArray _previousState;
};

namespace testing_support {

// Until no library call is owed (real time: the worker answers on its own thread).
inline bool libraryIdle(StorageLibraryWorker* worker, int guardMs = 10000) {
    return !worker || waitUntil([worker] { return worker->pendingCount() == 0; }, guardMs);
}

// The process's library worker, once a call has made it.
inline StorageLibraryWorker* libraryWorker() {
    return Registry::instance().find<StorageLibraryWorker>();
}

// Moves the test clock in `step`s until `done`, letting every library call finish before
// time moves on, and gives the test-clock time (ms since the drive began) at which each
// new request reached the library. False in `finished` when `limit` passed first.
struct Drive {
    bool finished = false;
    QList<QPair<qint64, QString>> calls;  // (ms, method)
};

inline Drive driveUntil(TestClock& clock, const TrevasnStandIn& library,
                        const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::minutes(10),
                        std::chrono::milliseconds step = std::chrono::milliseconds(100),
                        std::optional<qsizetype> since = std::nullopt) {
    Drive drive;
    const qint64 start = nowMs();
    // A call the library's worker made before the drive began belongs to it too: callers
    // that started the task first pass the count of calls from before they started it.
    qsizetype seen = since.value_or(library.calls().size());
    const auto note = [&] {
        const QStringList methods = library.methods();
        for (; seen < methods.size(); ++seen) drive.calls.append({nowMs() - start, methods[seen]});
    };
    for (;;) {
        libraryIdle(libraryWorker());
        TestClock::settle();
        note();
        if (done()) {
            drive.finished = true;
            return drive;
        }
        if (nowMs() - start >= limit.count()) return drive;
        clock.advance(step);
    }
}

// Drives a test's tasks one after another. Each drive's calls are those made since the last
// drive ended (or since `forgetCalls`): the worker may make a task's first call as soon as
// the task starts, before the drive that watches it begins.
class LibraryDrives {
public:
    LibraryDrives(TestClock& clock, const TrevasnStandIn& library)
        : _clock(clock), _library(library) {}

    // The calls made so far belong to no drive.
    void forgetCalls() {
        libraryIdle(libraryWorker());
        _seen = _library.calls().size();
    }
    template <class T>
    Drive drive(const TaskProbe<T>& probe,
                std::chrono::milliseconds limit = std::chrono::minutes(10)) {
        const Drive drive = driveUntil(
            _clock, _library, [&probe] { return probe.done(); }, limit,
            std::chrono::milliseconds(100), _seen);
        _seen = _library.calls().size();
        return drive;
    }

private:
    TestClock& _clock;
    const TrevasnStandIn& _library;
    qsizetype _seen = 0;
};

}  // namespace testing_support
