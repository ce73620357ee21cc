#pragma once

// The call machinery of the daemon client: what the client shares with its running
// calls and launch streams, and one running call that hands its replies over one at a
// time. Private to the client.
//
// Threads: the calls run on the client's completion queue and its one thread
// (grpc_queue_p.h); the UI thread starts them and takes their events through futures,
// so the update check and the log run on the UI thread, for each reply as it arrives.

#include "grpc_client.h"
#include "rpc_log.h"
#include "rpc_methods_p.h"

#include <QFuture>
#include <QMutex>
#include <QPointer>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <grpcpp/channel.h>
#include <grpcpp/generic/generic_stub.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace kestrovan::detail {

class CallState;
class PinState;

// Outlives the client while its calls run.
struct ClientShared {
    QPointer<GrpcClient> client;
    GrpcClientOptions options;
    std::shared_ptr<CertificatePinStore> pinStore;
    std::shared_ptr<PinState> pin;
    std::shared_ptr<grpc::Channel> channel;
    std::unique_ptr<grpc::GenericStub> stub;

    QMutex callsMutex;
    std::vector<std::weak_ptr<CallState>> calls;

    void track(const std::shared_ptr<CallState>& call);
    void cancelAll();

    std::optional<std::chrono::milliseconds> deadlineOf(Deadline deadline) const;
    // `checkForUpdate`: the reply's update information to the update notice.
    void checkForUpdate(const google::protobuf::Message& reply) const;
};

// One event of a running call: a reply, or the end with the call's failure, if any.
struct CallEvent {
    std::shared_ptr<google::protobuf::Message> reply;
    std::optional<RpcError> error;
};

// One running call: exactly one request with the half-close, then the replies. The next
// reply is read only when the caller asks for it, so a call holds one reply at most
// however many the daemon sends. A reply that cannot be parsed cancels the call at once
// and ends it with a MalformedReply error. Destroying the last handle cancels a call
// that still runs.
class Call {
public:
    static std::shared_ptr<Call> start(ClientShared& shared, const MethodTraits& method,
                                       const google::protobuf::Message& request,
                                       const google::protobuf::Message& replyPrototype);
    ~Call();
    Q_DISABLE_COPY_MOVE(Call)

    // The next reply, or the end. Ask again only after the previous future finished.
    QFuture<CallEvent> next();
    // Ends the call: replies not yet taken are dropped, the end follows.
    void cancel();

private:
    explicit Call(std::shared_ptr<CallState> state) : m_state(std::move(state)) {}
    std::shared_ptr<CallState> m_state;
};

template <class Request>
std::shared_ptr<Call> startCall(ClientShared& shared, const Request& request) {
    return Call::start(shared, Method<Request>::traits, request,
                       ReplyOf<Request>::default_instance());
}

// Takes a call's events on the calling thread until its end: each reply goes through the
// update check (when the method has one) and the log as it arrives, then to `onReply`;
// the end is logged. Gives the call's failure, if any. When `*abandoned` turns true
// (the caller has gone; `abandoned` may be null), the call ends unseen and unlogged.
template <class Reply, class OnReply>
QCoro::Task<std::optional<RpcError>> relay(std::shared_ptr<ClientShared> shared,
                                           std::shared_ptr<Call> call, MethodTraits method,
                                           ExchangeLog log, const bool* abandoned,
                                           OnReply onReply) {
    for (;;) {
        QFuture<CallEvent> next = call->next();
        const CallEvent event = co_await next;
        if (abandoned != nullptr && *abandoned) co_return std::nullopt;
        if (event.reply) {
            Reply& reply = static_cast<Reply&>(*event.reply);
            if (method.updateCheck == UpdateCheck::On) shared->checkForUpdate(reply);
            log.reply(reply);
            onReply(std::move(reply));
            continue;
        }
        if (event.error)
            log.error(*event.error);
        else
            log.done();
        co_return event.error;
    }
}

}  // namespace kestrovan::detail
