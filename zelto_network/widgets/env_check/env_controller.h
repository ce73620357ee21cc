#pragma once

#include "plugins/base_plugin.h"
#include "services/env_state.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class ClockTimer;
class GlobalService;
class QWidget;

// The environment-check dialog's controller: it turns the results of a check run into PCDN
// status values, runs the closing countdown after a success and decides by the status
// whether the dialog may be closed. Each run starts a new generation, so a result that
// arrives for a run that was replaced changes nothing; a run whose dialog the user closed
// still reports, only its countdown closes nothing. Lives on the UI thread; registered by
// type.
class EnvController : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EnvController)
public:
    static constexpr int kCountdownStart = 3;
    static constexpr int kCloseAfterSeconds = 4;

    // Uses the registered `EnvState`, registering one when there is none.
    explicit EnvController(GlobalService& global, QObject* parent = nullptr);
    ~EnvController() override;

    EnvState& state() { return *_state; }
    // The step list the dialog shows; the check run writes into it.
    BasePlugin& plugin() { return _plugin; }

    // The interactive start of the PCDN side in the dialog: a new run (none while the PCDN
    // side is stopped), every step pending, an earlier agent watch ended, then the start's
    // results reported as they come. Completes when the start has run its checks and begun
    // watching the agent, or ended on a failed step.
    QCoro::Task<> onStartOperatingEnvironment(std::function<void()> onFinished);

    // Whether a check run may begin: not while the PCDN side is stopped (status 1).
    bool canBegin() const;
    // A new check run: the closing line reset and PCDN status 4. The generation that its
    // results must carry; none while the PCDN side is stopped (status 1), when no run begins.
    std::optional<quint64> beginCheck();
    // One result of the run of `generation`: a success sets status 6 and starts the countdown
    // that ends in `onFinished` (none when the user closed the dialog), a failure sets 5.
    // Results of another generation are ignored.
    void reportResult(quint64 generation, bool passed, std::function<void()> onFinished);
    bool isCurrent(quint64 generation) const { return generation == _generation; }

    // The dialog's close button. In the statuses of a check in progress (and 1, 3) it is
    // refused with a warning toast in `context`; otherwise the agent watch and the countdown
    // stop and `closeRequested` asks the dialog's host to close it. The run goes on: a later
    // success still sets status 6, and its countdown then closes nothing.
    void onCloseDoalog(QWidget* context);
    // The closing countdown: 3 for the first two seconds, then 2, then 1, and `onFinished`
    // 4 seconds after it started.
    void startPeriodicTimer(std::function<void()> onFinished);

    // True when the agent's work folder holds "agent.exe". Otherwise the user is asked to
    // copy the work folder beside the install folder into the application-support folder;
    // the answer is true only when that copy ended and left "agent.exe" in the work folder.
    // A missing copy source fails the check even when the work folder is complete.
    QCoro::Task<bool> ensureWorkDir(QWidget* context);

    // Opens the installation guide for the edition and language in the browser. When the
    // system does not open it: a console line and the toast "Failed to open help
    // documentation".
    QCoro::Task<> openHelp();
    static QString helpUrl(bool chineseLocale, bool windowsHome);

signals:
    void closeRequested();

private:
    static void handleHelpError(const QString& error);

    GlobalService& _global;
    EnvState* _state;
    BasePlugin _plugin;
    quint64 _generation = 0;
    std::unique_ptr<ClockTimer> _timer;
    int _counter = 0;
};
