#include "grpc_call_p.h"

#include "grpc_queue_p.h"
#include "pin_verifier_p.h"

#include <QPromise>

#include <grpcpp/client_context.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/proto_buffer_reader.h>

#include <deque>
#include <mutex>

using namespace Qt::StringLiterals;

namespace kestrovan::detail {

namespace {

RpcError errorOf(const grpc::Status& status, const PinState* pin) {
    // A refusal of the daemon's certificate replaces the transport's generic failure.
    if (pin != nullptr)
        if (auto refusal = pin->refusalIn(status))
            return {RpcError::Kind::Grpc, grpc::StatusCode::UNAUTHENTICATED, *refusal};
    return {RpcError::Kind::Grpc, status.error_code(),
            QString::fromStdString(status.error_message())};
}

}  // namespace

// One running call on the client's completion queue: a bidirectional-streaming call on
// the generic stub whose request goes out with the half-close in one write (the initial
// metadata corked into it), whose replies are read as raw bytes and parsed here, so that
// a reply that cannot be parsed is seen as such (the typed stub would read it as the end
// of the stream). After a reply is handed over, the turn to read the next one is the
// caller's until it asks for the next event or cancels. The call holds itself until
// gRPC has handed back every operation it started.
class CallState : public std::enable_shared_from_this<CallState> {
public:
    CallState(const google::protobuf::Message& prototype, std::shared_ptr<PinState> pin)
        : m_prototype(prototype), m_pin(std::move(pin)) {}

    grpc::ClientContext& context() { return m_context; }
    void begin(grpc::GenericStub& stub, const char* path, const google::protobuf::Message& request);

    // The caller's side.
    QFuture<CallEvent> next();
    void cancel();

private:
    // A queue tag that runs one of the call's completions.
    class Completion final : public QueueTag {
    public:
        using Handler = void (CallState::*)(bool);
        Completion(CallState& call, Handler handler) : m_call(call), m_handler(handler) {}
        void complete(bool ok) override { (m_call.*m_handler)(ok); }

    private:
        CallState& m_call;
        Handler m_handler;
    };

    // On the queue's thread.
    void written(bool ok);
    void read(bool ok);
    void finished(bool ok);

    void startFinish();
    void releaseWhenDone(std::unique_lock<QMutex>& locker);
    void hand(CallEvent event);

    grpc::ClientContext m_context;
    std::unique_ptr<grpc::GenericClientAsyncReaderWriter> m_stream;  // after the context
    const google::protobuf::Message& m_prototype;
    const std::shared_ptr<PinState> m_pin;
    grpc::ByteBuffer m_request;
    grpc::ByteBuffer m_reply;
    grpc::Status m_status;
    Completion m_writeDone{*this, &CallState::written};
    Completion m_readDone{*this, &CallState::read};
    Completion m_finishDone{*this, &CallState::finished};

    mutable QMutex m_mutex;
    std::shared_ptr<CallState> m_self;  // while gRPC holds operations of the call
    std::deque<CallEvent> m_ready;      // events that no `next` has taken yet
    std::shared_ptr<QPromise<CallEvent>> m_waiting;
    std::optional<RpcError> m_malformed;
    bool m_readTurnIsCallers = false;
    bool m_cancelled = false;
    bool m_writing = false;
    bool m_finishing = false;
    bool m_ended = false;
};

void CallState::begin(grpc::GenericStub& stub, const char* path,
                      const google::protobuf::Message& request) {
    const std::string bytes = request.SerializeAsString();
    grpc::Slice slice(bytes);
    m_request = grpc::ByteBuffer(&slice, 1);
    m_self = shared_from_this();
    m_writing = true;
    m_context.set_initial_metadata_corked(true);
    m_stream = stub.PrepareCall(&m_context, path, &callQueue());
    m_stream->StartCall(nullptr);  // corked: sent with the write, no completion of its own
    m_stream->WriteLast(m_request, grpc::WriteOptions(), &m_writeDone);
    m_stream->Read(&m_reply, &m_readDone);
}

void CallState::written(bool) {
    std::unique_lock<QMutex> locker(m_mutex);
    m_writing = false;
    releaseWhenDone(locker);
}

void CallState::read(bool ok) {
    if (!ok) {  // the stream has ended, or the call was cancelled or failed
        startFinish();
        return;
    }
    std::shared_ptr<google::protobuf::Message> reply(m_prototype.New());
    grpc::ProtoBufferReader reader(&m_reply);
    const bool parsed = readMessage(reader, *reply);
    m_reply.Clear();
    if (!parsed) {
        {
            QMutexLocker locker(&m_mutex);
            m_malformed = RpcError{RpcError::Kind::MalformedReply, grpc::StatusCode::INTERNAL,
                                   u"the daemon sent a %1 that cannot be parsed"_s.arg(
                                       QString::fromStdString(typeName(m_prototype)))};
        }
        m_context.TryCancel();
        startFinish();
        return;
    }
    {
        QMutexLocker locker(&m_mutex);
        if (!m_cancelled) {
            m_readTurnIsCallers = true;
            hand(CallEvent{std::move(reply), std::nullopt});
            return;
        }
    }
    startFinish();
}

void CallState::finished(bool) {
    std::unique_lock<QMutex> locker(m_mutex);
    m_ended = true;
    std::optional<RpcError> error = m_malformed;
    if (!error && !m_status.ok()) error = errorOf(m_status, m_pin.get());
    hand(CallEvent{nullptr, std::move(error)});
    releaseWhenDone(locker);
}

// Once no read is due any more: exactly once per call.
void CallState::startFinish() {
    {
        QMutexLocker locker(&m_mutex);
        if (m_finishing) return;
        m_finishing = true;
    }
    m_stream->Finish(&m_status, &m_finishDone);
}

// The call's own hold goes when gRPC has handed back both its write and its end; the
// last line, as it may destroy the call.
void CallState::releaseWhenDone(std::unique_lock<QMutex>& locker) {
    if (m_writing || !m_ended) return;
    std::shared_ptr<CallState> self = std::move(m_self);
    locker.unlock();
}

void CallState::hand(CallEvent event) {
    if (m_waiting) {
        const auto waiting = std::move(m_waiting);
        waiting->addResult(std::move(event));
        waiting->finish();
    } else {
        m_ready.push_back(std::move(event));
    }
}

QFuture<CallEvent> CallState::next() {
    bool readNext = false;
    QFuture<CallEvent> future;
    {
        QMutexLocker locker(&m_mutex);
        if (!m_ready.empty()) {
            CallEvent event = std::move(m_ready.front());
            m_ready.pop_front();
            return QtFuture::makeReadyFuture(std::move(event));
        }
        if (m_readTurnIsCallers && !m_cancelled) {
            m_readTurnIsCallers = false;
            readNext = true;
        }
        m_waiting = std::make_shared<QPromise<CallEvent>>();
        m_waiting->start();
        future = m_waiting->future();
    }
    // Outside the lock: the read may complete at once on the queue's thread.
    if (readNext) m_stream->Read(&m_reply, &m_readDone);
    return future;
}

void CallState::cancel() {
    bool finishNow = false;
    {
        QMutexLocker locker(&m_mutex);
        if (m_ended || m_cancelled) return;
        m_cancelled = true;
        finishNow = m_readTurnIsCallers;
        m_readTurnIsCallers = false;
        std::erase_if(m_ready, [](const CallEvent& event) { return event.reply != nullptr; });
    }
    m_context.TryCancel();
    // No read is under way to see the cancellation: the end is fetched here.
    if (finishNow) startFinish();
}

std::shared_ptr<Call> Call::start(ClientShared& shared, const MethodTraits& method,
                                  const google::protobuf::Message& request,
                                  const google::protobuf::Message& replyPrototype) {
    auto state = std::make_shared<CallState>(replyPrototype, shared.pin);
    if (const auto deadline = shared.deadlineOf(method.deadline))
        state->context().set_deadline(std::chrono::system_clock::now() + *deadline);
    shared.track(state);
    state->begin(*shared.stub, method.path, request);
    return std::shared_ptr<Call>(new Call(std::move(state)));
}

Call::~Call() { m_state->cancel(); }

QFuture<CallEvent> Call::next() { return m_state->next(); }

void Call::cancel() { m_state->cancel(); }

void ClientShared::track(const std::shared_ptr<CallState>& call) {
    QMutexLocker locker(&callsMutex);
    std::erase_if(calls, [](const std::weak_ptr<CallState>& running) { return running.expired(); });
    calls.push_back(call);
}

void ClientShared::cancelAll() {
    std::vector<std::shared_ptr<CallState>> running;
    {
        QMutexLocker locker(&callsMutex);
        for (const auto& call : calls)
            if (auto state = call.lock()) running.push_back(std::move(state));
        calls.clear();
    }
    for (const auto& state : running) state->cancel();
}

std::optional<std::chrono::milliseconds> ClientShared::deadlineOf(Deadline deadline) const {
    switch (deadline) {
        case Deadline::Poll:
            return options.infoDeadline;
        case Deadline::Quick:
            return options.callDeadline;
        case Deadline::Long:
            return options.longCallDeadline;
        case Deadline::None:
            return std::nullopt;
    }
    return std::nullopt;
}

void ClientShared::checkForUpdate(const google::protobuf::Message& reply) const {
    if (GrpcClient* receiver = client.data())
        Q_EMIT receiver->updateInfoReceived(GrpcClient::updateInfoOf(reply));
}

}  // namespace kestrovan::detail
