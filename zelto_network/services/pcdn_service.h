#pragma once

#include "common/result.h"
#include "common/task_owner.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

class BasePlugin;
class EnvState;
class GlobalService;

// The PCDN side as the user drives it: the interactive start inside the environment-check
// dialog (every check a visible step with its fix), the automatic start (probes only), the
// stop with the node VMs and the VM manager's daemon, the node information refresh and the
// proxy warning. The process work lives in the plugins; this service orders it and records
// the outcome in `GlobalService::pcdnStatus`. Lives on the UI thread; registered by type.
class PCDNService : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PCDNService)
public:
    static inline const QString kAutoStartTask = QStringLiteral("agentT4StatusTask");
    static constexpr int kAutoStartTicks = 60;
    static constexpr std::chrono::seconds kAutoStartTick{3};
    static constexpr std::chrono::seconds kBetweenSteps{2};

    explicit PCDNService(GlobalService& global, QObject* parent = nullptr);
    ~PCDNService() override;

    // The registered service, made at the first call when it was registered lazily; null
    // when there is none.
    static PCDNService* getInstance();

    // The interactive start: the five steps of `plugin`'s list shown through `state`, run in
    // order; the first that fails ends the run with false. After the last check the agent
    // is started and watched, and each outcome of that watch reaches `onResult` for as long
    // as it runs. Completes when the run ended or the watch began. `owner`, when given,
    // holds `plugin`: once it has gone the run ends at its next step, silently and without
    // touching `plugin` or `state`.
    QCoro::Task<> startEarningProcess(BasePlugin& plugin, EnvState& state,
                                      std::function<void(bool)> onResult,
                                      const QObject* owner = nullptr);

    // The automatic start: probes without fixes, then the agent started and watched every
    // 3 s for 60 ticks on a scheduler of this call's own. A failed probe leaves status 3
    // (2 for a closed operating area); `hideLoading`, when given, runs once the agent runs.
    // Completes when the watch began or a probe failed.
    QCoro::Task<> startAutoEarningProcess(bool skipAreaCheck,
                                          std::function<void()> hideLoading = {});

    // Whether the operating area is open; false when no try got a reply.
    QCoro::Task<Result<bool>> onCheckOperatingArea();

    // The node's stop (plugins/vm_stop.h) under the busy overlay: the agent and its
    // controller, every VM the agent's scripts name, the VM manager's service and daemon,
    // whatever run of the client started them. Fails when a VM or one of those processes
    // still runs afterwards, its message what is left ("agent.exe; VM lumora-tobrane").
    QCoro::Task<Result<>> stopEarningProcess();
    // Status 1, the stop, and the agent flags cleared whatever the stop found.
    QCoro::Task<Result<>> onStop();

    // Starts the agent controller's refresh for `agentId`; returns at once.
    void pullInfo(const QString& agentId);

    // The proxy probe and its warning. True: the caller may go on. Every path answers: a
    // failed probe, no proxy and no window to warn in all answer true. Confirming the
    // warning from the main loop (`isNext` false) stops the PCDN side afterwards.
    QCoro::Task<bool> checkProxy(bool isNext = false, std::function<void()> onShow = {});

    // Ends the interactive start's agent watch.
    void closeSchedulerAgentStatusTask();

private:
    class FlowLog;
    struct AutoWatch;
    // The automatic start's probes and the start of its watch; what they log goes into
    // `buffer`, which the caller flushes when one of them throws.
    QCoro::Task<> runAutoStart(bool skipAreaCheck, std::function<void()> hideLoading,
                               FlowLog& buffer);
    void endAutoWatch(const QString& line);
    // A stop ends the automatic start under way: its probes at their next wait, its watch
    // at once, so that neither writes over the stop's status.
    void endAutoStart();

    GlobalService& _global;
    bool _autoStartRunning = false;
    quint64 _autoStartRun = 0;  // which start is the latest, for an ending that throws
    std::unique_ptr<async::TaskOwner> _autoStartOwner = std::make_unique<async::TaskOwner>();
    std::shared_ptr<AutoWatch> _autoWatch;
};
