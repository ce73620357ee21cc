#pragma once

#include "common/result.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>

// The node client's driver of the Kestrovan VM manager: its command-line client
// `kestrovan`, its daemon `kestrovand.exe`, its Windows service and its installer. Every
// contact is a child process under a time limit; no operation raises.
class KestroVanPlugin {
public:
    KestroVanPlugin() = delete;

    // Installed: the install record names the program and its "--version" answers 0.
    static QCoro::Task<bool> isKestroVanInstalled();
    // Whether the local driver is VirtualBox; the failure says why not.
    static QCoro::Task<Result<>> getKestroVanLocalDrive();
    static QCoro::Task<bool> setKestroVanDriver();
    // Restarts the Windows service "Kestrovan".
    static QCoro::Task<> checKestrovanService();
    static QCoro::Task<> installKestroVan();
    // The installer's log, "kestrovan_install.log" in the logs folder, as an absolute path;
    // empty when there is no logs folder (the installer then keeps no log).
    static QString installLogPath();
    // Stops the service Kestrovan through the service manager, then ends a daemon
    // kestrovand.exe of the VM manager's folder that still runs; never another folder's.
    static QCoro::Task<> killProcesses();
    // The VM names that the agent's batch scripts set, found by pellisk.exe; trimmed,
    // without empty, duplicate or malformed names. Fails only when the work folder itself
    // is missing; every other failure gives an empty list.
    static QCoro::Task<Result<QStringList>> getVmNames();
    // `kestrovan` with `arguments`: its trimmed output, or why it failed; left running
    // when `timeout` passes.
    static QCoro::Task<Result<QString>> runCommand(
        QStringList arguments, std::chrono::seconds timeout = std::chrono::seconds(30));

    static constexpr const char* kInstallerName = "kestrovan-1.15.0+win-win64.msi";
    static constexpr const char* kDriver = "virtualbox";
};
