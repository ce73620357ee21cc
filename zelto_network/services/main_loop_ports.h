#pragma once

#include "common/result.h"
#include "models/step_records.h"

#include <QString>

#include <qcoro/qcorotask.h>

// What the main loop asks of the services around it. Each service registers itself in
// the registry under its port type; the loop finds the port by type at every tick and
// leaves out what is not registered.

// The storage node service.
class DaemonServicePort {
public:
    virtual ~DaemonServicePort() = default;
    // One state check of the storage node; a good reply reaches
    // `GlobalService::upDataRunStatus`.
    virtual QCoro::Task<Result<>> checkEdgeExeState() = 0;
    // Reads the storage node's configuration again; never fails to its caller.
    virtual QCoro::Task<> loadDaemonConfig() = 0;
};

// The notices controller.
class NoticeControllerPort {
public:
    virtual ~NoticeControllerPort() = default;
    // Refreshes the notices when five minutes have passed since the last fetch.
    virtual QCoro::Task<Result<>> getNotice() = 0;
};

// The update controller.
class AppControllerPort {
public:
    virtual ~AppControllerPort() = default;
    // The version check with its dialogs; `throttle` skips it within 2 minutes of the last.
    virtual QCoro::Task<Result<>> onCheckVer(bool throttle) = 0;
    // The client's own version as the controller knows it.
    virtual QString localVersion() const = 0;
};

// The storage income bridge.
class MinerBridgePort {
public:
    virtual ~MinerBridgePort() = default;
    // Pulls the revenue when no pull runs and lets today's income grow; returns at once.
    virtual void activate() = 0;
};

// The agent plugin.
class AgentPluginPort {
public:
    virtual ~AgentPluginPort() = default;
    // Whether one of the client's own processes of that image name runs (letter case
    // ignored): its image lies in the client's folders, whatever run started it; another
    // account's process of that name, or a copy elsewhere, does not count.
    virtual QCoro::Task<bool> isProcessRun(QString imageName) = 0;
    // Stores the key, binds the agent with it and records the outcome.
    virtual QCoro::Task<StatusResult> bindKey(QString key) = 0;
    // Whether a binding (the main loop's or the binding wizard's) is under way.
    virtual bool isBinding() const = 0;
    // The agent's id as its file holds it (untrimmed), empty when there is none.
    virtual QCoro::Task<Result<QString>> readAgentId() = 0;
};

// The PCDN service.
class PCDNServicePort {
public:
    virtual ~PCDNServicePort() = default;
    // Starts refreshing the agent's node information; returns at once.
    virtual void pullInfo(const QString& agentId) = 0;
    // The proxy probe with its warning; true: the caller may go on.
    virtual QCoro::Task<bool> checkProxy() = 0;
};
