#include "grpc_call_p.h"

#include "pin_verifier_p.h"

#include <QPromise>

#include <grpcpp/client_context.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/client_callback.h>
#include <grpcpp/support/proto_buffer_reader.h>
#include <grpcpp/support/stub_options.h>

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

class CallReactor;

// What a running call's reactor (on gRPC's threads) and its caller (on the UI thread)
// share. The read flow holds the reactor open: after a reply is handed over, the turn to
// read the next one is the caller's until it asks for the next event or cancels.
class CallState {
public:
    CallState(const google::protobuf::Message& prototype, std::shared_ptr<PinState> pin)
        : m_prototype(prototype), m_pin(std::move(pin)) {}

    grpc::ClientContext& context() { return m_context; }
    const google::protobuf::Message& prototype() const { return m_prototype; }
    void bind(CallReactor* reactor) { m_reactor = reactor; }

    // The reactor's side.

    // False when the caller has cancelled: the reactor then ends its read flow itself.
    bool deliverReply(std::shared_ptr<google::protobuf::Message> reply) {
        QMutexLocker locker(&m_mutex);
        if (m_cancelled) return false;
        m_readTurnIsCallers = true;
        hand(CallEvent{std::move(reply), std::nullopt});
        return true;
    }

    void setMalformed(RpcError error) {
        QMutexLocker locker(&m_mutex);
        m_malformed = std::move(error);
    }

    void finish(const grpc::Status& status) {
        QMutexLocker locker(&m_mutex);
        m_ended = true;
        std::optional<RpcError> error = m_malformed;
        if (!error && !status.ok()) error = errorOf(status, m_pin.get());
        hand(CallEvent{nullptr, std::move(error)});
    }

    // The caller's side.

    QFuture<CallEvent> next();
    void cancel();
    bool ended() const {
        QMutexLocker locker(&m_mutex);
        return m_ended;
    }

private:
    void hand(CallEvent event) {
        if (m_waiting) {
            const auto waiting = std::move(m_waiting);
            waiting->addResult(std::move(event));
            waiting->finish();
        } else {
            m_ready.push_back(std::move(event));
        }
    }

    grpc::ClientContext m_context;
    const google::protobuf::Message& m_prototype;
    const std::shared_ptr<PinState> m_pin;
    CallReactor* m_reactor = nullptr;  // alive while the read turn is the caller's

    mutable QMutex m_mutex;
    std::deque<CallEvent> m_ready;  // events that no `next` has taken yet
    std::shared_ptr<QPromise<CallEvent>> m_waiting;
    std::optional<RpcError> m_malformed;
    bool m_readTurnIsCallers = false;
    bool m_cancelled = false;
    bool m_ended = false;
};

// One bidirectional-streaming call on the generic stub: the request is written with the
// half-close (StartWriteLast), the replies are read as raw bytes and parsed here, so that
// a reply that cannot be parsed is seen as such (the typed stub would read it as the
// end of the stream). The reactor deletes itself when gRPC is done with it.
class CallReactor final : public grpc::ClientBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer> {
public:
    CallReactor(std::shared_ptr<CallState> state, const google::protobuf::Message& request)
        : m_state(std::move(state)) {
        const std::string bytes = request.SerializeAsString();
        grpc::Slice slice(bytes);
        m_request = grpc::ByteBuffer(&slice, 1);
    }

    void begin(grpc::GenericStub& stub, const char* path) {
        m_state->bind(this);
        stub.PrepareBidiStreamingCall(&m_state->context(), path, grpc::StubOptions(), this);
        AddHold();  // the reads after the first are started by the caller, outside the reactions
        StartWriteLast(&m_request, grpc::WriteOptions());
        StartRead(&m_reply);
        StartCall();
    }

    void readNext() { StartRead(&m_reply); }
    void endReads() { RemoveHold(); }

    void OnReadDone(bool ok) override {
        if (!ok) {  // the stream has ended; OnDone follows
            RemoveHold();
            return;
        }
        std::shared_ptr<google::protobuf::Message> reply(m_state->prototype().New());
        grpc::ProtoBufferReader reader(&m_reply);
        const bool parsed = readMessage(reader, *reply);
        m_reply.Clear();
        if (!parsed) {
            m_state->setMalformed({RpcError::Kind::MalformedReply, grpc::StatusCode::INTERNAL,
                                   u"the daemon sent a %1 that cannot be parsed"_s.arg(
                                       QString::fromStdString(typeName(m_state->prototype())))});
            m_state->context().TryCancel();
            RemoveHold();
            return;
        }
        if (!m_state->deliverReply(std::move(reply))) RemoveHold();
    }

    void OnDone(const grpc::Status& status) override {
        m_state->finish(status);
        delete this;
    }

private:
    std::shared_ptr<CallState> m_state;
    grpc::ByteBuffer m_request;
    grpc::ByteBuffer m_reply;
};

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
    // Outside the lock: gRPC may run a reaction at once.
    if (readNext) m_reactor->readNext();
    return future;
}

void CallState::cancel() {
    bool endReads = false;
    {
        QMutexLocker locker(&m_mutex);
        if (m_ended || m_cancelled) return;
        m_cancelled = true;
        endReads = m_readTurnIsCallers;
        m_readTurnIsCallers = false;
        std::erase_if(m_ready, [](const CallEvent& event) { return event.reply != nullptr; });
    }
    m_context.TryCancel();
    if (endReads) m_reactor->endReads();
}

std::shared_ptr<Call> Call::start(ClientShared& shared, const MethodTraits& method,
                                  const google::protobuf::Message& request,
                                  const google::protobuf::Message& replyPrototype) {
    auto state = std::make_shared<CallState>(replyPrototype, shared.pin);
    if (const auto deadline = shared.deadlineOf(method.deadline))
        state->context().set_deadline(std::chrono::system_clock::now() + *deadline);
    shared.track(state);
    auto* reactor = new CallReactor(state, request);
    reactor->begin(*shared.stub, method.path);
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

// gRPC 1.51 (Linux, with its event-engine poller) runs the callback API on one shared
// completion queue with threads of its own, created when the first channel makes a
// callback call and torn down when the last such channel goes away. Tearing it down
// and building it anew races inside the library (a double free on its threads), which
// a process that makes and drops clients (the tests; a GUI that rebuilds its client)
// would meet. An anchor channel that has made one callback call, and lives for the
// whole process, keeps that queue up.
void anchorCallbackQueue() {
    static std::once_flag once;
    std::call_once(once, [] {
        class Anchor final : public grpc::ClientBidiReactor<VersionRequest, VersionReply> {
        public:
            void OnDone(const grpc::Status&) override { delete this; }
            grpc::ClientContext context;
        };
        // Never destroyed: the queue must not be torn down at exit either, while the
        // library's own state goes away.
        static auto* const channel = new std::shared_ptr<grpc::Channel>(grpc::CreateChannel(
            "unix:/nonexistent/kestrovan-gui-anchor", grpc::InsecureChannelCredentials()));
        static auto* const stub = new Rpc::Stub(*channel);
        auto* anchor = new Anchor;
        anchor->context.set_deadline(std::chrono::system_clock::now());
        stub->async()->version(&anchor->context, anchor);
        anchor->StartCall();
    });
}

}  // namespace kestrovan::detail
