#pragma once

#include "common/result.h"
#include "plugins/agent_isolate.h"

#include <QString>
#include <QStringList>

#include <functional>

#include <qcoro/qcorotask.h>

// The stop of the node, one order for every road that asks for it (the PCDN stop, the exit
// sequence, the client's restart): the agent and its controller ended, the VMs the agent's
// scripts made force-stopped at once, the VM manager's service stopped and a daemon of its
// folder that still runs ended; each step runs whatever the one before found. Then what
// still runs is asked of the system (the client's own processes, by their image's path, and
// the VM manager's list of its VMs).
struct NodeStop {
    // What still runs, or could not be stopped: "agent: <why>", "VM names: <why>",
    // "VM <name>", "agent.exe", "controller.exe", "kestrovand.exe". Empty: all stopped.
    QStringList left;
};

// `note` hears the lines the exit sequence writes: "list:[…]" once the names are known,
// "forceStopVm：<result>" as each VM's stop ends, "forceStopVm：complete",
// "killProcesses：complete".
QCoro::Task<NodeStop> stopNode(std::function<void(const QString&)> note = {});

// Whether a stop of the node is under way (a late agent update then starts no agent).
bool nodeStopUnderWay();
