#pragma once

#include "common/result.h"
#include "common/task_owner.h"
#include "models/step_records.h"
#include "plugins/base_plugin.h"
#include "services/main_loop_ports.h"
#include "services/scheduler_service.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

// The PCDN agent as a running program: its presence, the process checks, its node id,
// the key binding, and the last step of the environment check, which starts the agent and
// watches until the main loop's process check sees it.
class AgentPlugin : public BasePlugin, public AgentPluginPort {
public:
    static AgentPlugin& instance();

    // Whether agent.exe lies in the work folder; fails when the work folder is missing.
    static Result<bool> checkAgent();

    // Waits for a binding under way to end first.
    QCoro::Task<StatusResult> bindKey(QString key) override;
    bool isBinding() const override { return _binding != nullptr; }
    QCoro::Task<bool> isProcessRun(QString imageName) override;
    QCoro::Task<Result<QString>> readAgentId() override;

    // Starts the agent and watches it every 3 s: running, the step passes and `done` gets
    // true; after 60 ticks without it the step fails (with a retry and the restart offer,
    // once) and `done` gets false at every later tick until the agent runs or the watch is
    // cancelled. Returns at once.
    void monitorAgentStatus(int index, SharedSteps steps, std::function<void(bool)> done);
    void closeSchedulerAgentStatusTask();

    static inline const QString kTaskName = QStringLiteral("agentStatusTask");
    static constexpr int kTicksBeforeFailure = 60;

private:
    AgentPlugin() = default;
    struct Watch {
        int index = 0;
        int ticks = 0;
        bool retried = false;
        std::function<void(bool)> done;
    };
    void tick();
    QCoro::Task<> retry();
    QCoro::Task<StatusResult> bindOnce(QString key);

    SchedulerService _scheduler;
    Watch _watch;
    // Present while a binding runs; its going wakes the bindings that wait for it.
    std::unique_ptr<QObject> _binding;
    // The owner of the watch's retry: it ends with the watch (cancelled, or replaced by a
    // new one), so a retry of a closed dialog starts no agent.
    std::unique_ptr<async::TaskOwner> _watchOwner = std::make_unique<async::TaskOwner>();
};
