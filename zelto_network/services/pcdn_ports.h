#pragma once

#include "services/main_loop_ports.h"

// The main loop's PCDN ports over the objects that do the work. The agent plugin is a
// process-wide singleton and the PCDN service lives in the registry under its own type,
// so the registry holds these small forwarders under the port types.

class AgentPluginPortAdapter : public AgentPluginPort {
public:
    QCoro::Task<bool> isProcessRun(QString imageName) override;
    QCoro::Task<StatusResult> bindKey(QString key) override;
    bool isBinding() const override;
    QCoro::Task<Result<QString>> readAgentId() override;
};

// Forwards to the registered `PCDNService`; without one nothing is pulled and the proxy
// check lets the caller go on.
class PCDNServicePortAdapter : public PCDNServicePort {
public:
    void pullInfo(const QString& agentId) override;
    QCoro::Task<bool> checkProxy() override;
};
