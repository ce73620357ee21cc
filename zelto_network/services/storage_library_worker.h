#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

// The messages between the UI thread and the storage library's worker.
namespace storage_library {

// The worker's first message: it takes requests from now on.
struct WorkerInbox {};
// One request, UI thread to worker.
struct JsonCallContext {
    qint64 id = 0;
    QString request;
};
// Its reply, worker to UI thread.
struct JsonCallReply {
    qint64 id = 0;
    QString response;
};

}  // namespace storage_library

Q_DECLARE_METATYPE(storage_library::WorkerInbox)
Q_DECLARE_METATYPE(storage_library::JsonCallReply)

// The one long-lived worker that owns the storage node library: a thread of its own loads
// the library and makes every call, one request at a time in the order they were made,
// while the UI thread only exchanges messages with it and never blocks. Each request has
// an id; its reply comes back to the caller that waits for that id.
// Requests made before the worker has announced itself wait for it, in order.
// Destroying the object stops the worker after the call it may be making; the callers
// still waiting get the reply `kStopped` on a later turn of the event loop.
class StorageLibraryWorker : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StorageLibraryWorker)
public:
    // The code of the reply to a request the worker stopped before answering.
    static constexpr int kStopped = -1003;

    // Starts the worker thread; the library at `libraryPath` is opened by its first request.
    explicit StorageLibraryWorker(std::filesystem::path libraryPath, QObject* parent = nullptr);
    ~StorageLibraryWorker() override;

    // One request, one reply text.
    QCoro::Task<QString> call(QString request);

    // Requests whose reply has not come back yet.
    int pendingCount() const { return static_cast<int>(_pending.size()); }

    // The UI side's inbox: every message of the worker arrives here. A reply whose id
    // waits for nothing is dropped; a message of any other kind is logged and dropped.
    void receive(const QVariant& message);

private:
    class ReplyCompletion;
    struct Channel;

    // The worker thread: announces its inbox, then answers requests one at a time until
    // it is told to stop. The library is opened by the first request and closed at the end.
    static void run(std::shared_ptr<Channel> channel, std::filesystem::path libraryPath);
    void post(storage_library::JsonCallContext request);

    std::shared_ptr<Channel> _channel;
    qint64 _nextId = 0;
    std::map<qint64, std::shared_ptr<ReplyCompletion>> _pending;
    bool _inboxKnown = false;
    std::deque<storage_library::JsonCallContext> _waitingForInbox;
};
