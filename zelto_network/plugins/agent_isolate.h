#pragma once

#include "common/result.h"
#include "models/step_records.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

#include <qcoro/qcorotask.h>

// The jobs that touch the processes of the PCDN side: the agent and its controller,
// other instances of the client, and the VMs of the VM manager. Every job is its own
// task with copied inputs whose child processes are awaited without blocking the UI
// loop; each answers one StatusResult and never raises.
class AgentIsolate {
public:
    AgentIsolate() = delete;

    // Counts the client's instances, those of its install folder only: state true when two
    // or more are listed.
    static QCoro::Task<StatusResult> killMainProcesses();
    // Ends agent.exe and controller.exe (at the same time), the client's own ones only (in
    // its work folder, whatever run started them); answers for agent.exe, or with the
    // controller's failure when only that one failed.
    static QCoro::Task<StatusResult> killProcesses();
    // Binds the stored key with `controller.exe bind`; a controller still running at the
    // limit is ended and the binding fails. Fails, rather than answering, when the binding
    // cannot be tried: the work folder, the controller or the binding server's address
    // cannot be found, or the controller is refused before its start. Such a failure says
    // nothing about the node's binding; only an answer does.
    static QCoro::Task<Result<StatusResult>> bindKey();
    static constexpr std::chrono::seconds kBindTimeLimit{60};
    // `kestrovan stop --force <name>`, 5 s.
    static QCoro::Task<StatusResult> forceStopVm(QString vmName);
    // Every VM of `names` force-stopped at once; `report` sees each VM's result as its
    // stop ends, whatever the order of the list.
    static QCoro::Task<> forceStopVms(
        QStringList names, std::function<void(const QString&, const StatusResult&)> report);
    // `kestrovan list`: state says whether the VM manager answers, name the node VM's state.
    static QCoro::Task<StatusResult> isVmRunning();
    // Starts agent.exe and watches it for up to 300 s, its progress going to the plain
    // log; nobody waits for it, and the agent is left running when the watch ends.
    static void runAgent();

    // The node VM that the agent runs.
    static constexpr const char* kNodeVmName = "lumora-tobrane";
};
