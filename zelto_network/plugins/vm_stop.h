#pragma once

#include "common/result.h"
#include "plugins/agent_isolate.h"

#include <QString>
#include <QStringList>

#include <functional>

#include <qcoro/qcorotask.h>

// The first half of every stop of the node: the VMs the agent's scripts made, as the VM
// manager names them, each force-stopped at once. `named` hears the names before the
// stops begin, `stopped` each VM's result as its stop ends. The names; or why the manager
// gave none, and then nothing is stopped. What follows (a check of what still runs, the
// end of the VM manager's daemon) is the caller's.
QCoro::Task<Result<QStringList>> stopScriptVms(
    std::function<void(const QStringList&)> named,
    std::function<void(const QString&, const StatusResult&)> stopped);
