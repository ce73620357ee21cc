#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// The node client's driver of the Kestrovan VM manager: its command-line client
// `kestrovan`, its daemon `kestrovand.exe`, its Windows service and its installer. Every
// contact is a child process under a time limit; no operation raises.
class KestroVanPlugin {
public:
    KestroVanPlugin() = delete;

    struct DriverResult {
        bool status = false;
        std::optional<QString> error;
    };
    struct CommandReply {
        bool status = false;
        QString msg;
    };
    struct VmNames {
        QStringList names;
        // Set only when the work folder itself is missing; every other failure gives
        // an empty list.
        std::optional<QString> workFolderError;
    };

    static QCoro::Task<bool> isKestroVanInstalled();
    static QCoro::Task<DriverResult> getKestroVanLocalDrive();
    static QCoro::Task<bool> setKestroVanDriver();
    // Restarts the Windows service "Kestrovan".
    static QCoro::Task<> checKestrovanService();
    static QCoro::Task<> installKestroVan();
    // Ends the daemon kestrovand.exe when it runs.
    static QCoro::Task<> killProcesses();
    // The VM names that the agent's batch scripts set, found by pellisk.exe; trimmed,
    // without empty, duplicate or malformed names.
    static QCoro::Task<VmNames> getVmNames();
    // `kestrovan` with `arguments`; left running when `timeout` passes.
    static QCoro::Task<CommandReply> runCommand(
        QStringList arguments, std::chrono::seconds timeout = std::chrono::seconds(30));
    static QCoro::Task<std::optional<QString>> getKestrovanPathFromProcess();

    static constexpr const char* kInstallerName = "kestrovan-1.15.0+win-win64.msi";
    static constexpr const char* kDriver = "virtualbox";
};
