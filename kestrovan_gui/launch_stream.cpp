/*
 * Runs a launch call and its mount calls in one coroutine, offering replies and errors both as a
 * signal and through next(). The constructor starts the launch call at once, but drive begins only
 * from the event loop. drive passes each reply to emitEvent, which gives it to a waiting next() or
 * queues it. What the coroutine needs lives in Run, which it shares with the stream, so it can
 * wind down after the stream is destroyed.
 */
#include "launch_stream.h"

#include "grpc_call_p.h"

#include <QFuture>
#include <QMetaObject>

#include <QCoro/QCoroFuture>

namespace kestrovan {

// What the stream's calls need while they run; the stream may go before they end.
struct LaunchStream::Run {
    std::shared_ptr<detail::ClientShared> shared;
    LaunchRequest request;
    std::vector<MountRequest> mounts;
    std::optional<RpcError> channelError;
    std::shared_ptr<detail::Call> launchCall;   // while it runs
    std::shared_ptr<detail::Call> currentCall;  // the launch or the mount that runs
    // Set once by abort. relay receives its address, so Run must stay alive until the relay ends;
    // drive's own shared pointer sees to that.
    bool aborted = false;
};

LaunchStream::LaunchStream(std::shared_ptr<detail::ClientShared> shared, LaunchRequest request,
                           std::vector<MountRequest> mounts, std::optional<RpcError> channelError)
    : m_run(std::make_shared<Run>()) {
    m_run->shared = std::move(shared);
    m_run->request = std::move(request);
    m_run->mounts = std::move(mounts);
    m_run->channelError = std::move(channelError);
    ExchangeLog(m_run->request, true).sent();
    if (!m_run->channelError) {
        m_run->launchCall = detail::startCall(*m_run->shared, m_run->request);
        m_run->currentCall = m_run->launchCall;
    }
    // With the stream as context, a queued start is dropped if the stream is destroyed first; the
    // destructor's abort has then already cancelled the launch call.
    QMetaObject::invokeMethod(
        this, [this] { drive(QPointer<LaunchStream>(this), m_run); }, Qt::QueuedConnection);
}

LaunchStream::~LaunchStream() { abort(); }

QCoro::Task<> LaunchStream::drive(QPointer<LaunchStream> self, std::shared_ptr<Run> run) {
    const auto pass = [self, run](LaunchEvent event) {
        if (self && !run->aborted) self->emitEvent(std::move(event));
    };

    const ExchangeLog launchLog(run->request, true);
    if (run->channelError) {
        launchLog.error(*run->channelError);
        pass(*run->channelError);
    } else {
        auto job = detail::relay<LaunchReply>(
            run->shared, run->launchCall, detail::Method<LaunchRequest>::traits, launchLog,
            &run->aborted, [pass](LaunchReply&& reply) { pass(std::move(reply)); });
        const std::optional<RpcError> error = co_await std::move(job);
        // From here on cancelLaunch finds no call and does nothing.
        run->launchCall.reset();
        if (error) pass(*error);
    }

    for (const MountRequest& mount : run->mounts) {
        // A slot that receives an event, or anyone during the wait, may have called abort; without
        // this check another mount call would still start.
        if (run->aborted) co_return;
        const ExchangeLog log(mount, true);
        log.sent();
        if (run->channelError) {
            log.error(*run->channelError);
            // Each call reports the channel error separately: with two mounts the consumer gets
            // three errors, then the end.
            pass(*run->channelError);
            continue;
        }
        run->currentCall = detail::startCall(*run->shared, mount);
        auto job = detail::relay<MountReply>(
            run->shared, run->currentCall, detail::Method<MountRequest>::traits, log, &run->aborted,
            [pass](MountReply&& reply) { pass(std::move(reply)); });
        const std::optional<RpcError> error = co_await std::move(job);
        run->currentCall.reset();
        if (error) pass(*error);
    }
    if (self && !run->aborted) self->finish();
}

void LaunchStream::abort() {
    if (m_run->aborted) return;
    // Set before the cancel, so whatever the cancelled call still delivers is dropped by drive.
    m_run->aborted = true;
    if (m_run->currentCall) m_run->currentCall->cancel();
    m_queue.clear();
    if (!m_finished) {
        m_finished = true;
        Q_EMIT finished();
    }
    // Releases a consumer suspended in next(), which would otherwise wait forever.
    hand(std::nullopt);
}

void LaunchStream::cancelLaunch() {
    if (m_run->launchCall) m_run->launchCall->cancel();
}

void LaunchStream::emitEvent(LaunchEvent event) {
    if (m_waiting)
        hand(event);
    else
        m_queue.push_back(event);
    // The parameter hides the signal of the same name, hence the explicit this.
    Q_EMIT this->event(event);
}

void LaunchStream::hand(std::optional<LaunchEvent> event) {
    if (!m_waiting) return;
    // The member is emptied before the promise is fulfilled, so a consumer that resumes and calls
    // next() again can install a new one.
    const auto waiting = std::move(m_waiting);
    waiting->addResult(std::move(event));
    waiting->finish();
}

void LaunchStream::finish() {
    if (m_finished) return;
    // Unlike abort, this leaves the queue alone: events not yet taken can still be read after the
    // end.
    m_finished = true;
    Q_EMIT finished();
    hand(std::nullopt);
}

QCoro::Task<std::optional<LaunchEvent>> LaunchStream::next() {
    // The queue is looked at before the finished flag, or events that arrived just before the end
    // would be lost.
    if (!m_queue.empty()) {
        LaunchEvent event = std::move(m_queue.front());
        m_queue.pop_front();
        co_return event;
    }
    if (m_finished || m_waiting) co_return std::nullopt;
    // The stream hands the next event (or the end) to this promise; only the future is
    // used after the wait, as the stream may be gone by then.
    m_waiting = std::make_shared<QPromise<std::optional<LaunchEvent>>>();
    m_waiting->start();
    QFuture<std::optional<LaunchEvent>> future = m_waiting->future();
    co_return co_await future;
}

}  // namespace kestrovan
