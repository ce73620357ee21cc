#pragma once

#include "common/result.h"
#include "services/main_loop_ports.h"

#include <QString>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include <memory>

// The node client's one bridge to the storage node library: it builds every request the
// client sends (through `FFIService`), reads the replies, retries and verifies the start
// and the stop of the storage daemon, keeps the storage node's configuration file in step
// with the client's copy of it, and pushes the daemon's running and online flags and its
// error text into the run state (`GlobalService`, found by type at each report).
// It keeps nothing between calls but the storage folder, which a start opens from its root
// down and holds until the node is stopped (a start refused for it never asks the
// library); several operations may run at once, and the library worker carries out their
// requests one at a time. Registered as the main loop's storage-node port.
//
// A reply that is not a JSON object fails the operation that reads it, with the reason;
// the configuration steps (`init`, `loadDaemonConfig`, `writeDaemonCfgs`) fail to nobody.
// Multi-step operations log their notes once, as one record; secrets are masked in every
// line.
class DaemonService final : public DaemonServicePort {
public:
    using Json = nlohmann::ordered_json;

    // What a start or a stop yields: whether the daemon was then seen running and online
    // (start) or neither (stop), and the reply text of the last start or stop request.
    struct SwitchResult {
        bool done = false;
        QString reply;
        // {"bool": done, "r": reply}
        Json toJson() const;
    };

    // The client's own copy of the storage configuration: {app-support}/zeltoL2/config.toml.
    static Result<QString> zeltoL2ConfigPath();
    // The storage repository (edge home): {app-support}/zeltoL2/.zeltoedge, created when missing.
    static Result<QString> edgeHomeDir();

    // At start-up: reads the configuration; when it names no node yet, writes it into the
    // repository and reads it again.
    QCoro::Task<> init();
    // Rebuilds the client's copy from the shipped configuration with the repository's
    // values over it, and hands it to `DaemonConfig`.
    QCoro::Task<> loadDaemonConfig() override;
    // Sends the current configuration to the library ("mergeConfig"): 0 on success, else -1.
    QCoro::Task<int> writeDaemonCfgs();
    // Replaces the file at `path` by the shipped asset configuration.
    static Result<> copyAssetToFileSystem(const QString& path);

    // One "state" request; a good reply also reaches the run state. The reply text.
    QCoro::Task<Result<QString>> daemonState();
    // The main loop's state check: fails when the reply or its state cannot be read.
    QCoro::Task<Result<>> checkEdgeExeState() override;

    DaemonService();
    ~DaemonService() override;

    // Holds the configured storage folder (`platform::openStorageFolder`; the shipped one in
    // the install folder is made when missing), then up to 3 start requests a second apart
    // until one succeeds, then up to 5 one-second state polls until the daemon is online (or
    // reports an error text). A folder that cannot be held fails the start at once.
    QCoro::Task<Result<SwitchResult>> startDaemon();
    // Up to 5 stop requests, then up to 5 one-second state polls until the daemon reports
    // itself not online (whether it still runs is not read); once it does, the storage
    // folder is let go.
    QCoro::Task<Result<SwitchResult>> stopDaemon();
    // The sentence the user reads when the last start was refused because its storage folder
    // could not be held; empty when it was held.
    QString storageFolderRefusal() const;

    // The raw reply to signing `hash` with the node's key.
    QCoro::Task<Result<QString>> sign(QString hash);

    // Starts downloading the file of `cid` into update_paths::installerPath(name), after
    // securing its folder (only administrators may change it); that path, whatever the
    // library answered. Fails when the name makes no plain file name or the folder cannot
    // be secured.
    QCoro::Task<Result<QString>> downloadFile(QString name, QString cid);
    QCoro::Task<Result<Json>> downloadProgress(QString filePath);
    // Stops the library's download into `filePath`. A failure when the reply is no
    // envelope or its code is not 0, so that the caller can tell a cancel that did not
    // happen (the download may still be writing the file).
    QCoro::Task<Result<>> downloadCancel(QString filePath);

    // Asks the node to free `sizeGB` gigabytes.
    QCoro::Task<Result<Json>> reqFreeUpDisk(qint64 sizeGB);
    QCoro::Task<Result<Json>> stateFreeUpDisk();
    // The same request, also printed to the developer's console.
    QCoro::Task<Result<Json>> stateFreeUpDiskResp();
    QCoro::Task<Result<Json>> restart();

private:
    struct StorageHold;
    // Shared with a stop still under way, which lets the folder go when it ends.
    std::shared_ptr<StorageHold> _storage;
};
