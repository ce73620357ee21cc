#pragma once

// The stream of `GrpcClient::launch`: the launch call's replies as they come, then one
// mount call per mount request, in order, each after the previous call has ended.

#include "generated/protocol.h"
#include "rpc_error.h"

#include <QObject>
#include <QPointer>
#include <QPromise>

#include <QCoro/QCoroTask>

#include <deque>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace kestrovan {

namespace detail {
struct ClientShared;
}

// One event of a launch stream: a launch reply (left), a mount reply (right), or the
// error of the launch call or of one mount call (the stream goes on after it).
using LaunchEvent = std::variant<LaunchReply, MountReply, RpcError>;

// Owned by the caller; destroying it is the subscriber's cancellation: the running call
// is cancelled and no further mount call is started. Events arrive on the thread that
// started the launch, from its event loop on (so that the caller can connect first), in
// order, through `event` and `next`. The stream always ends: a launch call that fails
// (also with a reply that cannot be parsed) is followed by the mounts, as the launch
// call that succeeds.
class LaunchStream : public QObject {
    Q_OBJECT

public:
    ~LaunchStream() override;
    Q_DISABLE_COPY_MOVE(LaunchStream)

    // The launch's cancel: cancels the launch call (not the mounts, which
    // follow as after any launch error). No effect once the launch call has ended.
    void cancelLaunch();
    // The subscriber's cancellation: stops at once; no further event, no further call.
    void abort();

    bool isFinished() const { return m_finished; }

    // The next event, or nothing when the stream has ended (also after `abort` or the
    // stream's destruction). One consumer at a time: a call made while another waits
    // gives nothing.
    QCoro::Task<std::optional<LaunchEvent>> next();

Q_SIGNALS:
    void event(const kestrovan::LaunchEvent& event);
    void finished();

private:
    friend class GrpcClient;
    struct Run;

    // `channelError`: the channel could not be built; every call of the stream fails so.
    LaunchStream(std::shared_ptr<detail::ClientShared> shared, LaunchRequest request,
                 std::vector<MountRequest> mounts, std::optional<RpcError> channelError);
    static QCoro::Task<> drive(QPointer<LaunchStream> self, std::shared_ptr<Run> run);
    void emitEvent(LaunchEvent event);
    void hand(std::optional<LaunchEvent> event);
    void finish();

    std::shared_ptr<Run> m_run;
    std::deque<LaunchEvent> m_queue;  // events that no `next` has taken yet
    std::shared_ptr<QPromise<std::optional<LaunchEvent>>> m_waiting;  // the `next` that waits
    bool m_finished = false;
};

}  // namespace kestrovan

Q_DECLARE_METATYPE(kestrovan::LaunchEvent)
