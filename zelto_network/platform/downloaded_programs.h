#pragma once

#include "common/result.h"
#include "platform/program_hold.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>

// The programs the client downloads and then starts, each admitted by the platform's
// program gate (platform/code_signature.h) right before every start, not only after its
// download: on Windows a valid Authenticode signature by one of the program's expected
// publishers. The expected publishers are optional settings of the asset configuration,
// table [Publishers]; a missing key takes the default, an empty one admits any valid
// signature (the plain-text log says so).
// Every program the client starts lies in a trusted folder (one only administrators can
// change, held open for the client's run) and is held open from its check until its
// start has returned (platform/program_hold.h).
class DownloadedPrograms : public QObject {
    Q_OBJECT
public:
    enum class Kind {
        installer,   // the full update's installer; default: none expected
        agent,       // agent.exe of the agent archive; default: none expected
        controller,  // controller.exe of the agent archive; default: none expected
        psexec,      // PsExec of the tools archive; default: its vendor, "Microsoft Corporation"
        updater,     // the installation's hot updater: the installer's publishers
        scanner,     // pellisk.exe, shipped with the client: checked only when configured
    };

    // The one notifier whose `refused` the screens show.
    static DownloadedPrograms& instance();

    // "Publishers.Installer" (the updater's too), "Publishers.Agent", "Publishers.Controller",
    // "Publishers.PsExec", "Publishers.Scanner".
    static QString settingKey(Kind kind);
    // Whether the asset configuration names the publishers of `kind` (an empty one too).
    static bool isConfigured(Kind kind);
    // The expected publishers of `kind`: the setting when it is there, else the default.
    static QStringList expectedPublishers(Kind kind);

    // A program held open for its start: keep it until the start has returned.
    using Hold = std::shared_ptr<const platform::NativeHold>;

    // Creates `folder` when missing, lets only administrators change it and what it holds,
    // and holds it for the run. Runs in a worker (the rights reach everything below).
    static QCoro::Task<Result<>> secureFolder(QString folder);

    // Holds `program` for its start: `root` must be a trusted folder (held for the run from
    // its first use), the program must lie inside it, and it and the folders up to `root`
    // must be changeable by administrators only. A refusal fails with "<file name> was not
    // started: <why>" and is logged.
    static QCoro::Task<Result<Hold>> hold(QString program, QString root);

    // `hold`, then the gate through that hold, in a worker (it reads the file and, on
    // Windows, checks the trust chain). A refusal fails with "<file name> was not started:
    // <why>" and is logged; the first refusal of a file in this run is also announced with
    // `refused` (the installer excepted: the update panel shows its own).
    static QCoro::Task<Result<Hold>> admit(Kind kind, QString path, QString root);

signals:
    // A program of `fileName` was refused; shown once per file and run.
    void refused(const QString& fileName);

private:
    DownloadedPrograms() = default;
    // Holds `root` for the run unless it is held already; why not, or empty.
    QString holdRoot(const QString& root);

    QSet<QString> _announced;
    std::map<QString, platform::NativeHold> _folders;
};
