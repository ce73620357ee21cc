#pragma once

#include "common/clock.h"
#include "services/main_loop_ports.h"

#include <QStringList>

#include <qcoro/qcorosignal.h>

#include <memory>
#include <stdexcept>

// Stand-ins of the services the main loop calls. Each counts its calls; a fake told to
// hang waits on its gate, which only `release` opens, at the clock's next step.
struct Gate {
    bool hang = false;
    std::unique_ptr<ClockTimer> opening = Clock::instance().createTimer();

    QCoro::Task<> pass() {
        if (!hang) co_return;
        co_await qCoro(opening.get(), &ClockTimer::timeout);
    }
    void release() {
        hang = false;
        opening->start(std::chrono::milliseconds(0), false);
    }
};

struct FakeDaemonService final : DaemonServicePort {
    int checks = 0;
    int reloads = 0;
    int inFlight = 0;
    QString failure;
    Gate gate;

    QCoro::Task<Result<>> checkEdgeExeState() override {
        ++checks;
        ++inFlight;
        co_await gate.pass();
        --inFlight;
        if (failure.isEmpty()) co_return Result<>{};
        co_return fail(failure);
    }
    QCoro::Task<> loadDaemonConfig() override {
        ++reloads;
        co_return;
    }
};

struct FakeNoticeController final : NoticeControllerPort {
    int fetches = 0;
    QString failure;
    QCoro::Task<Result<>> getNotice() override {
        ++fetches;
        if (failure.isEmpty()) co_return Result<>{};
        co_return fail(failure);
    }
};

struct FakeAppController final : AppControllerPort {
    QList<bool> checks;  // the throttle flag of each call
    QString failure;
    std::chrono::milliseconds answerAfter{0};  // on the test clock
    QCoro::Task<Result<>> onCheckVer(bool throttle) override {
        checks << throttle;
        if (answerAfter.count() > 0) co_await sleepFor(answerAfter);
        if (failure.isEmpty()) co_return Result<>{};
        co_return fail(failure);
    }
    QString localVersion() const override { return QStringLiteral("2.3.4"); }
};

struct FakeMinerBridge final : MinerBridgePort {
    int activations = 0;
    void activate() override { ++activations; }
};

struct FakeAgentPlugin final : AgentPluginPort {
    bool agentRuns = false;
    bool controllerRuns = false;
    QString agentIdFile;  // what the id file holds
    QString readFailure;
    QString queryThrows;  // when set, a process query throws this text
    bool bindSucceeds = false;
    QStringList processQueries;
    QStringList boundKeys;
    int idReads = 0;
    int inFlight = 0;
    Gate gate;
    Gate bindGate;  // the controller's binding, which may take its time

    QCoro::Task<bool> isProcessRun(QString imageName) override {
        processQueries << imageName;
        ++inFlight;
        co_await gate.pass();
        --inFlight;
        if (!queryThrows.isEmpty()) throw std::runtime_error(queryThrows.toStdString());
        co_return imageName == QLatin1String("agent.exe") ? agentRuns : controllerRuns;
    }
    bool bindingElsewhere = false;  // a binding of another flow (the wizard's) under way

    QCoro::Task<StatusResult> bindKey(QString key) override {
        boundKeys << key;
        co_await bindGate.pass();
        co_return bindSucceeds ? StatusResult::ok(QStringLiteral("bound"))
                               : StatusResult::failed(QStringLiteral("refused"));
    }
    bool isBinding() const override { return bindingElsewhere; }
    QCoro::Task<Result<QString>> readAgentId() override {
        ++idReads;
        if (!readFailure.isEmpty()) co_return fail(readFailure);
        co_return agentIdFile;
    }
};

struct FakePcdnService final : PCDNServicePort {
    QStringList pulls;
    QList<qint64> proxyChecksAtMs;
    void pullInfo(const QString& agentId) override { pulls << agentId; }
    QCoro::Task<bool> checkProxy() override;
};
