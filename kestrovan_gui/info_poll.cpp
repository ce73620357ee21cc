#include "info_poll.h"

#include "logger.h"

#include <algorithm>

namespace kestrovan {

InfoPoll::InfoPoll(GrpcClient& client, InfoStreamCell& stream, QObject* parent)
    : QObject(parent),
      m_client(&client),
      m_stream(stream),
      m_timer(Clock::instance().createTimer()) {}

InfoPoll::~InfoPoll() = default;

void InfoPoll::start() {
    if (m_started) return;
    m_started = true;
    run();
}

QCoro::Task<bool> InfoPoll::waitForTimer() {
    if (!m_timer->isActive()) co_return !m_owner.ended();
    auto timeout = m_owner.signal(m_timer.get(), &ClockTimer::timeout);
    co_return co_await timeout;
}

QCoro::Task<> InfoPoll::run() {
    std::optional<RpcError> previous;
    // Why the client could not be built at the last turn: the VM manager may be installed,
    // or its files written, after the GUI started, so it is built again at every turn and
    // each new reason is logged once.
    std::optional<QString> unbuilt;
    for (;;) {
        const qint64 startedMs = nowMs();
        if (const RpcResult<> channel = m_client->ensureChannel();
            !channel && channel.error().kind == RpcError::Kind::Channel) {
            previous.reset();
            if (unbuilt != channel.error().message) {
                unbuilt = channel.error().message;
                Logger::error(QStringLiteral("The daemon client cannot be built, trying again"),
                              channel.error().toString());
                InfoStreamValue value = m_stream.get();
                value.error = channel.error();
                m_stream.set(std::move(value));
            }
        } else {
            unbuilt.reset();
            const std::uint64_t number = m_stream.beginCall();
            auto call = m_owner.wait(m_client->info(), QStringLiteral("info poll"));
            std::optional<RpcResult<VmInfos>> answer = co_await std::move(call);
            if (!answer || !m_client) co_return;
            RpcResult<VmInfos>& reply = *answer;

            InfoStreamValue value = m_stream.get();
            value.call = number;
            if (reply) {
                previous.reset();
                value.list = std::move(*reply);
                value.error.reset();
                m_stream.set(std::move(value));
            } else {
                const bool repeated = previous && sameInfoError(*previous, reply.error());
                previous = reply.error();
                if (!repeated) {
                    Logger::error(QStringLiteral("Error on polling info"),
                                  reply.error().toString());
                    value.error = reply.error();
                    m_stream.set(std::move(value));
                }
            }
        }

        // The rest of the timer that began with the call, then the pause, on one timer:
        // an idle GUI wakes once between two calls.
        const qint64 elapsedMs = nowMs() - startedMs;
        m_timer->start(
            std::chrono::milliseconds(std::max<qint64>(0, kInfoPollTimer.count() - elapsedMs) +
                                      kInfoPollPause.count()),
            false);
        auto wait = waitForTimer();
        if (!co_await std::move(wait)) co_return;
    }
}

}  // namespace kestrovan
