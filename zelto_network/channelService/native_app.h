#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

// The operations that end, restart or reach beyond the client's own process: the exit
// sequence, the restarts of the client and of Windows, the edition test, and the folder
// copy, copy stop and folder delete. Only the exit sequence ends the process.
class NativeApp {
public:
    NativeApp() = delete;

    // Ends the process with the exit code; by default the event loop is left with that
    // code, or the process exits at once when no loop runs.
    static void setProcessEnd(std::function<void(int code)> end);
    // Ends the process with the exit code at once, without the exit sequence (the
    // self-update paths, after starting the installer or the updater).
    static void endProcess(int code);

    // Overlay, then the node's stop (plugins/vm_stop.h): agent processes ended, VM names
    // from pellisk, every VM force-stopped in parallel (each result logged as it ends),
    // the VM manager's service stopped and its daemon ended; the process then ends with 0,
    // or with 1 when anything failed or still runs. A failed step does not skip the later
    // ones. The plain log is on disk line by line, before the process ends. One sequence
    // per process: a second request while it runs (the tray's Exit during the session's
    // end) does nothing.
    static QCoro::Task<> onExit();

    // Stops the agent, its VMs and the daemon (all of them even after a failure, which is
    // only logged), then runs the install folder's restart script; when the script is
    // missing or cannot start it ends every instance of the client from its install folder
    // instead, whatever run started it.
    static QCoro::Task<> restartApplication();
    // Asks Windows to restart at once.
    static QCoro::Task<> restartWindows();
    // The restart dialog; restarts Windows only when the user confirms, and answers whether
    // the user did.
    static QCoro::Task<bool> offerWindowsRestart();
    static QCoro::Task<bool> isWindowsHome();

    // The storage-folder copy: "ok", "kill" (stopped) or a failure text.
    static QCoro::Task<QString> copyFile(QString source, QString target);
    // The work-folder copy, with a copy of its own when robocopy fails: "ok" or "fallback_failed".
    static QCoro::Task<QString> copyFileNew(QString source, QString target);
    // Ends the running storage-folder copy: "ok", or "：" and why not.
    static QCoro::Task<QString> stopCopy();
    // Removes a folder tree through the guarded delete: 0 when removed, else 3.
    static QCoro::Task<int> deleteFile(QString path);
};
