#pragma once

#include "common/result.h"
#include "services/main_loop_ports.h"

#include <QDateTime>

#include <qcoro/qcorotask.h>

class GlobalService;
class MinerController;

// Brings the storage node's revenue from the network's server into the income
// controller. The main loop activates it every tick: a pull when none is running, the
// change of the local day, and today's increment while the storage node is online.
// Registered as the main loop's income port; lives on the UI thread.
class MinerBridge final : public MinerBridgePort {
public:
    MinerBridge(MinerController& controller, GlobalService& global);

    // Starts a pull without waiting, handles a day change, and adds the increment.
    void activate() override;
    // One revenue pull; does nothing while the storage node has no id or a pull runs.
    // Fails only when the storage configuration has not been loaded yet.
    QCoro::Task<Result<>> pullInfo();

    // Local midnight of today.
    static QDateTime ymd();

    qint64 since = 0;  // sent with the next pull

private:
    void startPull();
    void onChangeCurrentDate();

    bool _busy = false;
    QDateTime _currentDay;
    MinerController& _controller;
    GlobalService& _global;
};
