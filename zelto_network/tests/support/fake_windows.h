#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

// A private copy of the Windows stand-ins for one test: a bin folder put first on PATH,
// a state folder (FAKE_WINDOWS_STATE) with the VMs, services and processes they see,
// the machine's Windows folder (SystemRoot) with its registry, in which VirtualBox and the
// VM manager are recorded as installed in the bin folder, the rules that make them fail,
// hang or answer late, and the log of every call. Restores PATH, SystemRoot and the state
// folder before it, and kills every stand-in process it knows of when it goes (and those
// it does not know of end by themselves once its state folder has gone).
class FakeWindows {
public:
    FakeWindows();
    ~FakeWindows();
    FakeWindows(const FakeWindows&) = delete;
    FakeWindows& operator=(const FakeWindows&) = delete;

    struct Call {
        QString tool;
        QStringList args;
        QString cwd;
        QJsonObject env;
        qint64 startedMs = 0;  // wall-clock time the stand-in started
    };
    // Every call in the order the stand-ins were started.
    std::vector<Call> calls() const;
    std::vector<Call> callsOf(const QString& tool) const;
    // "tool arg1 arg2…" of each call, for tables of expected command lines.
    QStringList commandLines() const;
    // `lines` with every process id of a filter ("PID eq 4711") shown as "PID eq <id>".
    static QStringList idsHidden(QStringList lines);
    void clearCalls();

    // A rule of the stand-ins: {"tool", "args" (prefix), "delayMs", "hang", "exitCode",
    // "stdout", "stderr", "continue", "barrier", "barrierCount"}; the first match wins.
    void addRule(const nlohmann::ordered_json& rule);

    void addVm(const QString& name, const QString& state = QStringLiteral("Running"));
    QString vmState(const QString& name) const;
    QStringList runningVms() const;
    void setDaemonDown(bool down);
    void setSetting(const QString& key, const QString& value);
    void setService(const QString& name, const QString& state);
    QString serviceState(const QString& name) const;
    void writeState(const QString& relative, const nlohmann::ordered_json& value);
    nlohmann::ordered_json readState(const QString& relative) const;

    // The machine's registry below HKLM, where the installers write their records and the
    // client reads them: `key` as `reg` names it ("HKLM\\SOFTWARE\\Kestrovan").
    static inline const QString kVirtualBoxKey =
        QStringLiteral("HKLM\\SOFTWARE\\Oracle\\VirtualBox");
    static inline const QString kVmManagerKey = QStringLiteral("HKLM\\SOFTWARE\\Kestrovan");
    void setMachineRecord(const QString& key, const QString& name, const QString& value);
    void removeMachineRecord(const QString& key, const QString& name);
    std::optional<QString> machineRecord(const QString& key, const QString& name) const;
    // The program in the bin folder and its install record naming it, as its installer
    // leaves them; and neither, as on a machine it was never installed on.
    void installVirtualBox();
    void installVmManager();
    void uninstallVirtualBox();
    void uninstallVmManager();

    // Removes a tool from bin (as if it were not installed), "<name>.exe" with "<name>".
    void removeTool(const QString& name);
    // Puts a stand-in under `name` into `folder` (batch scripts, psexec.exe, …).
    void installTool(const QString& folder, const QString& name) const;

    // Starts a long-running stand-in (agent.exe, controller.exe, kestrovand.exe,
    // zelto_network.exe) as the program where the client keeps it (the work folder, the
    // controller folder A, the VM manager's folder, the install folder), apart from the
    // test: as an earlier run of the client left it running. Returns once tasklist sees it.
    void startProcess(const QString& image);
    // The stand-in started as `path` (the path it names itself by), apart from the test: no
    // child of it. Returns once tasklist sees it.
    void startProcessAt(const QString& path);
    // The image started from a folder that is none of the client's, as another account's
    // process of that name (or a copy the user runs) is, which the client must leave running.
    void startForeignProcess(const QString& image);
    // The VM manager's service started by its service manager: the daemon from the VM
    // manager's folder, apart from any client.
    void startVmManagerService();
    // Where the client keeps `image`, else bin.
    QString ownPath(const QString& image) const;
    // Image names of the live stand-in processes.
    QStringList runningImages() const;

    QString binDir() const { return _root.path() + QStringLiteral("/bin"); }
    QString stateDir() const { return _root.path() + QStringLiteral("/state"); }
    // The machine's Windows folder, the client's SystemRoot.
    QString systemRoot() const { return stateDir() + QStringLiteral("/Windows"); }
    QString root() const { return _root.path(); }
    // The built stand-in program.
    static QString program();

private:
    QTemporaryDir _root;
    QByteArray _oldPath;
    QByteArray _oldState;
    QByteArray _oldSystemRoot;
};
