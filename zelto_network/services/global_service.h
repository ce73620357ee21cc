#pragma once

#include "common/exclusive_action.h"
#include "common/task_owner.h"
#include "services/main_loop_ports.h"
#include "services/scheduler_service.h"
#include "utils/observable.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class LocaleController;

// The node client's shared run state and its five-second main loop. Created in the first
// start-up phase and registered by type; the screens observe its fields.
// The PCDN side's state; the numbers are the ones the screens and logs show.
enum class PcdnStatus {
    idle = 1,          // nothing started, or stopped
    areaClosed = 2,    // the operating area is closed, or its check failed
    areaOpen = 3,      // ready to start (also where an automatic start gave up)
    checkStarted = 4,  // environment check started
    checkFailed = 5,   // environment check failed
    running = 6,
    starting = 7,
};

// The storage side's state.
enum class StorageStatus {
    idle = 1,  // idle or stopped; also set when a stop begins
    starting = 2,
    startEnded = 3,  // a start has ended (started, timed out or failed), or a stop timed out
};

// The number a status stands for.
constexpr int toInt(PcdnStatus status) { return static_cast<int>(status); }
constexpr int toInt(StorageStatus status) { return static_cast<int>(status); }

class GlobalService : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GlobalService)
public:
    static inline const QString kPeriodicTask = QStringLiteral("periodicTask");

    // How the loop makes a controller that it finds missing from the registry.
    struct ControllerFactories {
        std::function<std::unique_ptr<NoticeControllerPort>()> notice;
        std::function<std::unique_ptr<AppControllerPort>()> app;
    };

    // Finds `LocaleController` by type; it is registered before this service.
    explicit GlobalService(ControllerFactories factories = {}, QObject* parent = nullptr);
    ~GlobalService() override;

    SchedulerService& scheduler() { return _scheduler; }
    LocaleController* localeController() const { return _localeController; }

    Observable<bool> isHomeVisible{false};
    Observable<bool> isEdgeRunning{false};
    Observable<bool> isEdgeOnline{false};
    Observable<bool> isAgentRunning{false};
    Observable<bool> isAgentOnline{false};
    Observable<PcdnStatus> pcdnStatus{PcdnStatus::idle};
    // The flows that write the PCDN status after waiting (the operating-area checks, the
    // environment check, the automatic start) each take a claim as they begin. An area
    // check writes its answer only while its claim is the newest: a newer check or a start
    // that began meanwhile owns the status.
    quint64 claimPcdnStatus() { return ++_pcdnClaim; }
    bool holdsPcdnClaim(quint64 claim) const { return claim == _pcdnClaim; }
    Observable<StorageStatus> storageStatus{StorageStatus::idle};
    Observable<QString> ipError{QString()};
    int processCheckElapsed = 0;
    int proxyCheckElapsed = 0;
    QString agentId;
    int bindFailureCount = 0;
    bool isAgentIdKnown = false;
    Observable<bool> showPcdnTooltip{false};

    // Files "periodicTask" every 5 seconds; a second call replaces it.
    void start();

    // The storage node's state check reports here. While it runs and is online but its
    // configuration has no node id yet, the configuration is read again.
    QCoro::Task<> upDataRunStatus(bool running, bool online);
    void upDataIpError(const QString& text);
    // The user closed the PCDN hint: it stays away for the rest of the day.
    void markTooltipClosedToday();

    // One tick: the storage side started, the PCDN side run. A side whose previous run is
    // still waiting is not started again, so a slow call never piles up requests.
    void tick();

private:
    QCoro::Task<> runStorageSide();
    QCoro::Task<> runPcdnSide();
    QCoro::Task<> checkAndUpdateAgentId();
    QCoro::Task<> bindAgentKey(AgentPluginPort& plugin, QString key);
    void checkIfShouldShow();
    void startNotices();
    void startVersionCheck();
    void scheduleProxyCheck();
    void log(const QString& text) const;

    quint64 _pcdnClaim = 0;
    SchedulerService _scheduler;
    LocaleController* _localeController;
    ControllerFactories _factories;
    // Declared last: the flows end with the owner before the actions and members go.
    async::ExclusiveAction _storageSide;
    async::ExclusiveAction _pcdnSide;
    async::ExclusiveAction _binding;  // an automatic key binding waits for the controller
    async::TaskOwner _owner;
};
