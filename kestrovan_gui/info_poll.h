#pragma once

// The poll of the instance list: `GrpcClient.info` about every two seconds for the
// life of the process. Each call starts at least 2000 ms after the previous one began
// (a 1900 ms timer started with the call, then 100 ms more), or 100 ms after a call
// that took longer ended. A run of identical failures is logged and emitted once. A
// daemon client that cannot be built yet is tried again at the same pace.

#include "common/clock.h"
#include "common/task_owner.h"
#include "vm_providers.h"

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace kestrovan {

inline constexpr std::chrono::milliseconds kInfoPollTimer{1900};
inline constexpr std::chrono::milliseconds kInfoPollPause{100};

class InfoPoll : public QObject {
    Q_OBJECT
public:
    InfoPoll(GrpcClient& client, InfoStreamCell& stream, QObject* parent = nullptr);
    ~InfoPoll() override;
    Q_DISABLE_COPY_MOVE(InfoPoll)

    // Starts the loop; it runs until this object goes, and ends with it.
    void start();

private:
    QCoro::Task<> run();
    // False when the poll has gone meanwhile.
    QCoro::Task<bool> waitForTimer();

    QPointer<GrpcClient> m_client;
    InfoStreamCell& m_stream;
    std::unique_ptr<ClockTimer> m_timer;
    bool m_started = false;
    // Last: going first, it ends the loop's wait while the rest is still here.
    async::TaskOwner m_owner;
};

}  // namespace kestrovan
