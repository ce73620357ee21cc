#pragma once

#include "common/task_owner.h"
#include "services/ui_port.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>

class DaemonService;
class GlobalService;

// The user-facing flows of the storage side: start the storage daemon, stop it, and make
// sure it runs after a configuration change. Each flow calls the storage daemon service,
// bounds or checks the call, moves the run state's storage status, keeps a busy overlay
// up while it works and reports the outcome in message dialogs (through the screens'
// port). Lives on the UI thread; registered by type.
class StorageService : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StorageService)
public:
    // How long a start or a stop may take before the flow gives up on it (the library
    // call itself runs on; its late result is dropped).
    static constexpr std::chrono::seconds kSwitchLimit{300};

    StorageService(GlobalService& global, DaemonService& daemon, QObject* parent = nullptr);
    ~StorageService() override;

    // Starts the storage daemon. `hideLoading` hides the caller's overlay, when it shows one.
    QCoro::Task<> startEarningProcess(std::function<void()> hideLoading = {});
    // Stops the storage daemon.
    QCoro::Task<> stopEarningProcess();
    // Makes sure the storage daemon runs and is online, restarting or starting it, then
    // runs `action`; on failure offers to restart the application. `caller` is the view
    // that asked: when it has gone away meanwhile, a failed restart shows nothing.
    QCoro::Task<> onRestartAfter(QObject* caller, std::function<void()> action);

private:
    using Record = nlohmann::ordered_json;
    enum class Kind { start = 1, stop = 2, restart = 3 };

    QCoro::Task<> handleDaemonResult(Record result, Kind kind);
    QCoro::Task<> handleStartupError(Record result, Kind kind);
    QCoro::Task<> handleEdgeOfflineError(Record result, Kind kind);
    QCoro::Task<> showErrorDialog(Record result, Kind kind,
                                  QString myMsg = QStringLiteral("error_daemon_start_failed"));
    QCoro::Task<> showWarningDialog(QString title, QString message);
    QCoro::Task<bool> checkAndRestartDaemon();
    QCoro::Task<> onCloseAndStart();
    // Every message dialog of these flows, counted while it is open: only one of these may
    // a success close, never another flow's dialog (a proxy warning, a question).
    QCoro::Task<UiPort::Choice> showOwnDialog(UiPort::Message message);

    GlobalService& _global;
    DaemonService& _daemon;
    // How many of this service's dialogs are open; one at most, as a dialog asked for
    // while another is open is dropped.
    int _ownDialogsOpen = 0;
    // Owns the flows' pauses on the clock: a flow still pausing when the service goes
    // returns there and then.
    async::TaskOwner _owner;
};
