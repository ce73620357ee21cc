#include "services/storage_library_worker.h"

#include "services/storage_library_bindings.h"
#include "utils/logger_factory.h"

#include <QCoreApplication>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

using storage_library::JsonCallContext;
using storage_library::JsonCallReply;
using storage_library::WorkerInbox;

// Completed once with the reply text; resumes the caller that waits for it.
class StorageLibraryWorker::ReplyCompletion {
public:
    void complete(QString text) {
        _text = std::move(text);
        if (_waiter) std::exchange(_waiter, nullptr).resume();
    }

    auto operator co_await() {
        struct Awaiter {
            ReplyCompletion& completion;
            bool await_ready() const noexcept { return completion._text.has_value(); }
            void await_suspend(std::coroutine_handle<> waiter) noexcept {
                completion._waiter = waiter;
            }
            QString await_resume() const { return *completion._text; }
        };
        return Awaiter{*this};
    }

private:
    std::optional<QString> _text;
    std::coroutine_handle<> _waiter;
};

// What the two threads share: the worker's inbox (a queue of requests) and the way back
// to the UI side, which is cut when the UI side goes away.
struct StorageLibraryWorker::Channel {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<JsonCallContext> requests;
    bool stopping = false;
    StorageLibraryWorker* ui = nullptr;  // null once the UI side is gone

    // Queues `message` for the UI side. Posting happens under the lock that the UI side
    // takes to cut the way back, so a message never reaches a destroyed object (Qt drops
    // the events still queued for an object when it is destroyed).
    void toUi(QVariant message) {
        std::lock_guard lock(mutex);
        if (!ui) return;
        StorageLibraryWorker* receiver = ui;
        QMetaObject::invokeMethod(
            receiver, [receiver, message = std::move(message)] { receiver->receive(message); },
            Qt::QueuedConnection);
    }
};

namespace {

void logLibraryWorker(const QString& text) {
    static const Logger& logger = LoggerFactory::createLogger(LoggerName::t3);
    logger.info(QStringLiteral("[StorageLibraryWorker]: ") + text);
}

}  // namespace

void StorageLibraryWorker::run(std::shared_ptr<Channel> channel,
                               std::filesystem::path libraryPath) {
    StorageLibraryBindings bindings(std::move(libraryPath));
    channel->toUi(QVariant::fromValue(WorkerInbox{}));
    for (;;) {
        JsonCallContext request;
        {
            std::unique_lock lock(channel->mutex);
            channel->wake.wait(lock,
                               [&] { return channel->stopping || !channel->requests.empty(); });
            if (channel->stopping) return;
            request = std::move(channel->requests.front());
            channel->requests.pop_front();
        }
        QString response = bindings.invoke(request.request);
        channel->toUi(QVariant::fromValue(JsonCallReply{request.id, std::move(response)}));
    }
}

StorageLibraryWorker::StorageLibraryWorker(std::filesystem::path libraryPath, QObject* parent)
    : QObject(parent), _channel(std::make_shared<Channel>()) {
    _channel->ui = this;
    std::thread(&StorageLibraryWorker::run, _channel, std::move(libraryPath)).detach();
}

StorageLibraryWorker::~StorageLibraryWorker() {
    {
        // The thread may be inside a library call that takes long; it ends by itself
        // after it, and nothing of this object is touched from then on.
        std::lock_guard lock(_channel->mutex);
        _channel->ui = nullptr;
        _channel->stopping = true;
        _channel->wake.notify_all();
    }
    // The callers still waiting resume on a later turn of the loop, not inside this
    // destructor. Without a loop (the process is ending) nobody would resume them.
    QCoreApplication* loop = QCoreApplication::instance();
    if (!loop) return;
    const QString stopped = StorageLibraryBindings::failureReply(
        kStopped, QStringLiteral("the storage library worker has stopped"));
    for (const auto& [id, completion] : _pending) {
        QMetaObject::invokeMethod(
            loop, [completion = completion, stopped] { completion->complete(stopped); },
            Qt::QueuedConnection);
    }
}

QCoro::Task<QString> StorageLibraryWorker::call(QString request) {
    const qint64 id = _nextId++;
    auto reply = std::make_shared<ReplyCompletion>();
    _pending.emplace(id, reply);
    JsonCallContext message{id, std::move(request)};
    if (_inboxKnown) {
        post(std::move(message));
    } else {
        _waitingForInbox.push_back(std::move(message));
    }
    QString text = co_await *reply;
    co_return text;
}

void StorageLibraryWorker::post(JsonCallContext request) {
    std::lock_guard lock(_channel->mutex);
    _channel->requests.push_back(std::move(request));
    _channel->wake.notify_one();
}

void StorageLibraryWorker::receive(const QVariant& message) {
    if (message.metaType() == QMetaType::fromType<WorkerInbox>()) {
        _inboxKnown = true;
        while (!_waitingForInbox.empty()) {
            post(std::move(_waitingForInbox.front()));
            _waitingForInbox.pop_front();
        }
        return;
    }
    if (message.metaType() == QMetaType::fromType<JsonCallReply>()) {
        const JsonCallReply reply = message.value<JsonCallReply>();
        const auto it = _pending.find(reply.id);
        if (it == _pending.end()) return;
        const std::shared_ptr<ReplyCompletion> completion = it->second;
        _pending.erase(it);
        completion->complete(reply.response);
        return;
    }
    logLibraryWorker(QStringLiteral("Unsupported message type: ") +
                     QString::fromLatin1(message.metaType().name()));
}
