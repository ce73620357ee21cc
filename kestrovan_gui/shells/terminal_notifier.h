#pragma once

// The session of one shell tab: the terminal model while its SSH worker runs, none
// otherwise (the tab then shows its "Open shell" placeholder). The notifier lives while
// the tab's terminal view holds it; its disposal ends the session.
//
// A session starts by itself once, when the notifier is made for a tab whose ShellId
// has autostart set; otherwise through `start` ("Open shell", the tray). It starts only
// while the instance is RUNNING and stops when the instance leaves that state, when
// the remote shell or the connection ends, and when the worker fails.

#include "common/exclusive_action.h"
#include "common/task_owner.h"
#include "providers.h"
#include "shells/shell_ids.h"
#include "vm_providers.h"

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QString>

#include <memory>

namespace kestrovan {

class SshWorker;
class TerminalModel;
using RunningShellsCell = Cell<int>;

class TerminalNotifier : public CellBase {
    Q_OBJECT

public:
    TerminalNotifier(ProviderContainer& container, ShellId shellId, QString vmName);
    ~TerminalNotifier() override;
    Q_DISABLE_COPY_MOVE(TerminalNotifier)

    // The state: the session's terminal, or none.
    const std::shared_ptr<TerminalModel>& model() const { return m_model; }
    // Starts a session when none runs and none is being started: one start at a time,
    // so a second caller meanwhile leaves the terminal to the first.
    void start();
    // The start under way, if any ("Open shell" shows it busy).
    const async::ExclusiveAction& starting() const { return m_start; }
    // Ends the session and sets the state to none.
    void stop();
    bool instanceRunning() const;
    // The session key's text form: "(ShellId{1}, alpha)".
    QString keyText() const;

private:
    QCoro::Task<> startSession();
    QCoro::Task<std::shared_ptr<TerminalModel>> initShell();
    // Kills the worker, if one runs, and counts it off; true when one ran.
    bool endWorker();
    void setModel(std::shared_ptr<TerminalModel> model);

    ProviderContainer& m_container;
    const ShellId m_shellId;
    const QString m_vmName;
    std::shared_ptr<VmInfoCell> m_info;
    bool m_running = false;
    async::ExclusiveAction m_start{QStringLiteral("shell start")};
    std::shared_ptr<TerminalModel> m_model;
    QPointer<SshWorker> m_worker;
    // Which worker is the live one: messages of an ended one are dropped.
    quint64 m_session = 0;
    std::shared_ptr<RunningShellsCell> m_runningShells;
    // Last: going first (with the tab that held the notifier), it ends the start's waits
    // while the rest is still here.
    async::TaskOwner m_owner;
};

// The notifier of (shell id, instance), made at its first use.
std::shared_ptr<TerminalNotifier> terminalProvider(ProviderContainer& container,
                                                   const ShellId& shellId, const QString& vmName);
// The notifier when someone holds it, else none (nothing is made).
std::shared_ptr<TerminalNotifier> existingTerminalProvider(ProviderContainer& container,
                                                           const ShellId& shellId,
                                                           const QString& vmName);

}  // namespace kestrovan
