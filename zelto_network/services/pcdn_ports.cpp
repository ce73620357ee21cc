/*
 * Passes the main loop's port calls on to the AgentPlugin singleton and to the registered
 * PCDNService.
 */
#include "services/pcdn_ports.h"

#include "plugins/agent_plugin.h"
#include "services/pcdn_service.h"

QCoro::Task<bool> AgentPluginPortAdapter::isProcessRun(QString imageName) {
    return AgentPlugin::instance().isProcessRun(std::move(imageName));
}

QCoro::Task<StatusResult> AgentPluginPortAdapter::bindKey(QString key) {
    return AgentPlugin::instance().bindKey(std::move(key));
}

bool AgentPluginPortAdapter::isBinding() const { return AgentPlugin::instance().isBinding(); }

QCoro::Task<Result<QString>> AgentPluginPortAdapter::readAgentId() {
    return AgentPlugin::instance().readAgentId();
}

void PCDNServicePortAdapter::pullInfo(const QString& agentId) {
    // The service is looked up anew on each call, so the adapter holds no pointer that could go
    // stale.
    if (PCDNService* service = PCDNService::getInstance()) service->pullInfo(agentId);
}

QCoro::Task<bool> PCDNServicePortAdapter::checkProxy() {
    PCDNService* service = PCDNService::getInstance();
    // True means go on: without a service there is no check that could hold the caller back.
    if (!service) co_return true;
    auto checking = service->checkProxy();
    const bool goOn = co_await std::move(checking);
    co_return goOn;
}
