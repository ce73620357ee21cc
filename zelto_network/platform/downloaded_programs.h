#pragma once

#include "common/result.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// The programs the client downloads and then starts, each admitted by the platform's
// program gate (platform/code_signature.h) right before every start, not only after its
// download: on Windows a valid Authenticode signature by one of the program's expected
// publishers. The expected publishers are optional settings of the asset configuration,
// table [Publishers]; a missing key takes the default, an empty one admits any valid
// signature (the plain-text log says so).
class DownloadedPrograms : public QObject {
    Q_OBJECT
public:
    enum class Kind {
        installer,   // the full update's installer; default: none expected
        agent,       // agent.exe of the agent archive; default: none expected
        controller,  // controller.exe of the agent archive; default: none expected
        psexec,      // PsExec of the tools archive; default: its vendor, "Microsoft Corporation"
    };

    // The one notifier whose `refused` the screens show.
    static DownloadedPrograms& instance();

    // "Publishers.Installer", "Publishers.Agent", "Publishers.Controller", "Publishers.PsExec".
    static QString settingKey(Kind kind);
    // The expected publishers of `kind`: the setting when it is there, else the default.
    static QStringList expectedPublishers(Kind kind);

    // Runs the gate in a worker (it reads the file and, on Windows, checks the trust
    // chain). A refusal fails with "<file name> was not started: <why>" and is logged; the
    // first refusal of a file in this run is also announced with `refused` (the installer
    // excepted: the update panel shows its own).
    static QCoro::Task<Result<>> admit(Kind kind, QString path);

signals:
    // A program of `fileName` was refused; shown once per file and run.
    void refused(const QString& fileName);

private:
    DownloadedPrograms() = default;
    QSet<QString> _announced;
};
