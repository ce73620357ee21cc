/*
 * Drives the VM manager through child processes: its own client for the version, driver and
 * general commands, `sc` and `net` for the service, `msiexec` for the installation, and a scanner
 * program for the VM names. An operation builds a timed request, awaits its outcome and turns the
 * status, exit code and decoded output into a result or a note. The operations share no mutable
 * state, but some build on others: the installation first asks whether the program is there, and
 * setting the driver needs a running VM and ends by reading the driver back.
 */
#include "plugins/kestrovan_plugin.h"

#include "command/command_runner.h"
#include "command/program_locations.h"
#include "command/shell_arguments.h"
#include "command/text_decoding.h"
#include "platform/downloaded_programs.h"
#include "platform/service_control.h"
#include "plugins/agent_isolate.h"
#include "plugins/image_kill.h"
#include "utils/async.h"
#include "utils/console.h"
#include "utils/file_helper.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

using namespace std::chrono_literals;
using Status = ProcessOutcome::Status;

namespace {

// Notes of one operation, printed as one text when the operation ends.
class Notes {
public:
    // As a local of a coroutine the notes live in its frame, so every `co_return`, early ones
    // included, prints what was gathered up to that point. The lines come out together and are not
    // mixed with those of another operation running meanwhile.
    ~Notes() {
        printToConsole(QStringLiteral("[Kestrovan Plugin] : ") + _lines.join(QLatin1Char('\n')));
    }
    void add(const QString& line) { _lines << line; }

private:
    QStringList _lines;
};

const QString kKestrovan = QStringLiteral("kestrovan");
const QString kService = QStringLiteral("Kestrovan");
const QString kDaemonImage = QStringLiteral("kestrovand.exe");
// As long as the service's `net stop` may take.
constexpr std::chrono::milliseconds kServiceStopLimit = 5s;

// Bytes that are not valid UTF-8 become an empty text, which looks the same as no output. That is
// enough for the log line it serves; code that must tell the two apart calls
// `decoding::strictUtf8` itself.
QString strictText(const QByteArray& bytes) {
    return decoding::strictUtf8(bytes).value_or(QString());
}

}  // namespace

QCoro::Task<bool> KestroVanPlugin::isKestroVanInstalled() {
    // The install record decides, never the search order (it holds folders the user can
    // write to): no record, not installed; with one, the version probe of that program.
    const QString program = program_locations::kestrovanPath();
    // Without this return an empty program name would go to the runner.
    if (program.isEmpty()) co_return false;
    const CommandRequest versionRequest = timedCommand(program, {QStringLiteral("--version")}, 5s);
    const ProcessOutcome version = co_await CommandRunner::run(versionRequest);
    co_return version.exitedWithZero();
}

QCoro::Task<Result<>> KestroVanPlugin::getKestroVanLocalDrive() {
    const CommandRequest outcomeRequest =
        timedCommand(program_locations::kestrovanPath(),
                     {QStringLiteral("get"), QStringLiteral("local.driver")}, 5s);
    const ProcessOutcome outcome = co_await CommandRunner::run(outcomeRequest);
    // The status is looked at before the output and the exit code, so a run that was cut short or
    // never began is reported as such and not as a wrong driver.
    if (outcome.status == Status::TimedOut) co_return fail(QStringLiteral("Operation timed out"));
    if (outcome.status == Status::FailedToStart)
        co_return fail(QStringLiteral("Failed to execute command: ") + outcome.error);
    const std::optional<QString> out = decoding::strictUtf8(outcome.standardOutput);
    const std::optional<QString> err = decoding::strictUtf8(outcome.standardError);
    // Either stream being undecodable fails the check, even at exit code 0 and even when only the
    // error stream is affected.
    if (!out || !err) co_return fail(QStringLiteral("Unexpected error: output is not valid UTF-8"));
    const QString output = out->trimmed();
    // The program's own error text is preferred. Exit code 3 with a blank error stream gives
    // "Command failed with exit code 3".
    if (outcome.exitCode != 0) {
        const QString error = err->trimmed();
        co_return fail(error.isEmpty() ? QStringLiteral("Command failed with exit code ") +
                                             QString::number(outcome.exitCode)
                                       : error);
    }
    // The client can report this on standard output with exit code 0, so it is tested apart from
    // the exit code. It comes before the driver test so that the caller learns of the connection
    // and not of a wrong driver.
    if (output.contains(QLatin1String("get failed: cannot connect to the kestrovan socket")))
        co_return fail(QStringLiteral("Cannot connect to Kestrovan socket"));
    // `kDriver` is lower case, so the output is lowered to match: "VirtualBox" passes. The name
    // may stand anywhere in the output.
    if (output.toLower().contains(QLatin1String(kDriver))) co_return {};
    co_return fail(QStringLiteral("Incorrect driver configured"));
}

QCoro::Task<bool> KestroVanPlugin::setKestroVanDriver() {
    Notes notes;
    const StatusResult running = co_await AgentIsolate::isVmRunning();
    notes.add(QStringLiteral("local.driver Checking isVmRunning :") + running.toString() +
              QLatin1Char(' '));
    // With no running VM the driver command is not sent at all, and the caller gets the same false
    // as for a command that failed; only the notes tell them apart.
    if (!running.state) co_return false;

    const CommandRequest outcomeRequest = timedCommand(
        program_locations::kestrovanPath(),
        {QStringLiteral("set"), QStringLiteral("local.driver=") + QLatin1String(kDriver)}, 15s);

    const ProcessOutcome outcome = co_await CommandRunner::run(outcomeRequest);
    if (outcome.status == Status::TimedOut) {
        notes.add(QStringLiteral("operation timed out"));
        co_return false;
    }
    if (outcome.status == Status::FailedToStart) {
        notes.add(QStringLiteral("Failed to execute driver set command: ") + outcome.error);
        co_return false;
    }
    notes.add(QStringLiteral("Driver set command - ExitCode: ") +
              QString::number(outcome.exitCode) + QStringLiteral(", Output: ") +
              strictText(outcome.standardOutput) + QStringLiteral(";error:") +
              strictText(outcome.standardError));
    if (outcome.exitCode != 0) co_return false;
    // Exit code 0 of the set command is not taken as proof. The driver is read back, and that
    // answer alone decides the result.
    const Result<> check = co_await getKestroVanLocalDrive();
    notes.add(QStringLiteral("driverCheck: {status: ") +
              (check ? QStringLiteral("true") : QStringLiteral("false")) +
              QStringLiteral(", error: ") +
              (check ? QStringLiteral("null") : check.error().message) + QLatin1Char('}'));
    co_return check.has_value();
}

QCoro::Task<> KestroVanPlugin::checKestrovanService() {
    Notes notes;
    notes.add(QStringLiteral("KestrovanService: Checking service status"));
    // True means that the process did not run to an exit, and the reason is noted. A nonzero exit
    // code is not a failure in this sense, so callers that care about it must look at it
    // themselves. The reference to `notes` holds across the awaits because both live in the
    // coroutine's frame.
    auto failed = [&notes](const ProcessOutcome& outcome) {
        if (outcome.status == Status::TimedOut)
            notes.add(QStringLiteral("Operation timed out: ") + outcome.error);
        if (outcome.status == Status::FailedToStart)
            notes.add(QStringLiteral("Process error: ") + outcome.error);
        return !outcome.exited();
    };
    const CommandRequest queryRequest =
        timedCommand(QStringLiteral("sc"), {QStringLiteral("query"), kService}, 5s);
    const ProcessOutcome query = co_await CommandRunner::run(queryRequest);
    if (failed(query)) co_return;
    // A query that exits with a nonzero code counts as not running, which skips the stop and goes
    // straight to the start. The state word is matched in upper case, as `sc` prints it.
    const bool running =
        query.exitedWithZero() &&
        decoding::lenientUtf8(query.standardOutput).contains(QLatin1String("RUNNING"));
    notes.add(QStringLiteral("isRunning:") +
              (running ? QStringLiteral("true") : QStringLiteral("false")));
    if (running) {
        const CommandRequest stopRequest =
            timedCommand(QStringLiteral("net"), {QStringLiteral("stop"), kService}, 5s);
        const ProcessOutcome stop = co_await CommandRunner::run(stopRequest);
        // Only a stop that did not exit ends the restart here. One that exits with an error code
        // still goes on to the start.
        if (failed(stop)) co_return;
    }
    notes.add(QStringLiteral("Service not running. Attempting to start"));
    const CommandRequest startRequest =
        timedCommand(QStringLiteral("net"), {QStringLiteral("start"), kService}, 10s);
    const ProcessOutcome start = co_await CommandRunner::run(startRequest);
    // Called only for the note it adds; there is no step left to skip. A start that exits with an
    // error code leaves no note.
    failed(start);
}

QString KestroVanPlugin::installLogPath() {
    // An absolute path: a bare name would land in the current folder, which for a program
    // started by Windows is System32 or Program Files. Never the user's TEMP, which the user's
    // programs can write (a link there would point the elevated installer's log anywhere).
    const Result<QString> logs = FileHelper::getLogsPath();
    // Empty is a valid answer that the installer call tests for.
    if (!logs) return {};
    return QDir::toNativeSeparators(*logs + QStringLiteral("/kestrovan_install.log"));
}

QCoro::Task<> KestroVanPlugin::installKestroVan() {
    Notes notes;
    // The guard makes repeated calls harmless: an installation that already answers its version
    // probe starts no second installer.
    if (co_await isKestroVanInstalled()) {
        notes.add(QStringLiteral("KestroVan is already installed"));
        co_return;
    }
    const QString installer = QDir::toNativeSeparators(
        FileHelper::getCurrentPath() + QLatin1Char('/') + QLatin1String(kInstallerName));
    // The installer is expected beside the client under the exact name in `kInstallerName`, so a
    // new installer version needs that constant changed with it.
    if (!QFileInfo(installer).isFile()) {
        notes.add(QStringLiteral("KestroVan installer not found at: ") + installer);
        co_return;
    }
    notes.add(QStringLiteral("Launching KestroVan installer with full UI..."));
    QStringList arguments{QStringLiteral("/i"), installer};
    // The log switch and its path are added as a pair or not at all, since `msiexec` would take
    // whatever follows the switch as the log file.
    if (const QString log = installLogPath(); !log.isEmpty())
        arguments << QStringLiteral("/L*V") << log;
    else
        notes.add(QStringLiteral("no logs folder: the installer keeps no log"));
    const CommandRequest outcomeRequest =
        timedCommand(QStringLiteral("msiexec.exe"), std::move(arguments), 600s);
    // The user works through the installer's windows during this await, hence the limit of ten
    // minutes. Nothing is returned, so callers learn the result by probing again with
    // `isKestroVanInstalled`.
    const ProcessOutcome outcome = co_await CommandRunner::run(outcomeRequest);
    if (outcome.status == Status::FailedToStart) {
        notes.add(QStringLiteral("Installation error: ") + outcome.error);
    } else if (outcome.exitCode == 0) {
        notes.add(QStringLiteral("KestroVan installed successfully"));
    } else if (outcome.exitCode == -1) {
        notes.add(QStringLiteral("Installation timed out after 600 seconds"));
    } else {
        notes.add(QStringLiteral("Installation failed with error code: ") +
                  QString::number(outcome.exitCode));
    }
}

QCoro::Task<> KestroVanPlugin::killProcesses() {
    Notes notes;
    notes.add(QStringLiteral("killProcesses:kestrovand.exe is running..."));
    auto failed = [&notes](const ProcessOutcome& outcome) {
        if (outcome.status == Status::TimedOut) notes.add(QStringLiteral("timed out"));
        if (outcome.status == Status::FailedToStart)
            notes.add(QStringLiteral("error: ") + outcome.error);
        return !outcome.exited();
    };
    // The daemon is the service's: the service manager stops it, and only a daemon of the VM
    // manager's folder that still runs after that (it hung, or was started apart from the
    // service) is ended.
    const std::u16string service = kService.toStdU16String();
    // The wait for the service blocks, so it runs in a worker and leaves the calling thread free.
    // The lambda holds its own copy of the name and does not depend on this frame.
    auto stopping =
        async::runInWorker([service] { return platform::stopService(service, kServiceStopLimit); });
    const platform::ServiceStop stopped = co_await std::move(stopping);
    // A failed stop is noted and does not end the operation, because a hung service is one of the
    // cases the kill below is for. When there is no failure and the service was not running,
    // nothing is noted.
    if (!stopped.failure.empty()) {
        notes.add(QStringLiteral("service ") + kService + QStringLiteral(": ") +
                  QString::fromStdString(stopped.failure));
    } else if (stopped.wasRunning) {
        notes.add(QStringLiteral("service ") + kService + QStringLiteral(" stopped"));
    }
    auto run = listThenKillImage(kDaemonImage, 5s);
    const ImageKillOutcome outcome = co_await std::move(run);
    // The order of the branches matters: first a listing that never exited, then one with an error
    // code, and only then may an absent `kill` be read as nothing to end. Tested earlier, the
    // absent `kill` would also cover both listing failures.
    if (failed(outcome.listing)) {
        // Noted by `failed`.
    } else if (!outcome.listed()) {
        // A listing that failed tells nothing about the daemon: it is not "not running".
        notes.add(QStringLiteral("error: tasklist failed (exit code ") +
                  QString::number(outcome.listing.exitCode) + QLatin1Char(')'));
    } else if (!outcome.kill) {
        notes.add(QStringLiteral("not running - skipping termination"));
    } else {
        notes.add(QStringLiteral("killProcesses: Terminating process kestrovand.exe..."));
        const ProcessOutcome& killed = *outcome.kill;
        if (!failed(killed)) {
            notes.add(QStringLiteral("killExitCode  ") + QString::number(killed.exitCode) +
                      QStringLiteral("..."));
            if (killed.exitCode != 0) {
                notes.add(QStringLiteral("Failed to terminate process. Error: ") +
                          decoding::lenientUtf8(killed.standardError).trimmed());
            }
        }
    }
    notes.add(QStringLiteral("killProcesses: Operation completed"));
}

QCoro::Task<Result<QStringList>> KestroVanPlugin::getVmNames() {
    const Result<QString> scanner = FileHelper::getVmNamesProcessPath();
    const Result<QString> work = FileHelper::getWorkAgentPath();
    // The work folder is tested first, so when both paths fail its error is the one returned.
    if (!work.has_value()) co_return fail(work.error().message);
    if (!scanner.has_value()) co_return fail(scanner.error().message);
    Notes notes;
    notes.add(QStringLiteral("getVmNames path: ") + scanner.value());
    if (!QFileInfo(scanner.value()).isFile()) {
        notes.add(QStringLiteral("[ERROR] Executable not found: ") + scanner.value());
        co_return QStringList{};
    }
    // Started with administrator rights: held unchanged in the trusted work folder from
    // its check until the start has returned, the file and its folders changeable by
    // administrators only (it ships with the client, unsigned); its signature is verified
    // too once its publishers are configured.
    using Kind = DownloadedPrograms::Kind;
    auto holding = DownloadedPrograms::isConfigured(Kind::scanner)
                       ? DownloadedPrograms::admit(Kind::scanner, scanner.value(), work.value())
                       : DownloadedPrograms::hold(scanner.value(), work.value());
    // `held` stays a local until the coroutine ends, so the hold also covers the whole run of the
    // scanner below. Moving it into a narrower scope would release the file before the start.
    const Result<DownloadedPrograms::Hold> held = co_await std::move(holding);
    if (!held) {
        notes.add(QStringLiteral("[ERROR] ") + held.error().message);
        co_return QStringList{};
    }
    // The scanner's one argument is the "apps" folder inside the work folder, with Windows
    // separators.
    const QString apps =
        QDir::toNativeSeparators(QDir(work.value()).filePath(QStringLiteral("apps")));
    const CommandRequest outcomeRequest = timedCommand(scanner.value(), {apps}, 5s);
    const ProcessOutcome outcome = co_await CommandRunner::run(outcomeRequest);
    if (outcome.status == Status::TimedOut) {
        notes.add(QStringLiteral("[TIMEOUT] time out (5\u79D2)"));
        co_return QStringList{};
    }
    if (outcome.status == Status::FailedToStart) {
        notes.add(QStringLiteral("[ERROR] ") + outcome.error);
        co_return QStringList{};
    }
    if (outcome.exitCode != 0) {
        notes.add(QStringLiteral("[ERROR] Command failed with exit code ") +
                  QString::number(outcome.exitCode));
        notes.add(QStringLiteral("[ERROR] Command failed. Error output: ") +
                  decoding::lenientUtf8(outcome.standardError));
        co_return QStringList{};
    }
    notes.add(QStringLiteral("[SUCCESS] Command executed successfully"));
    // Each line stands alone: a line that is not UTF-8, or a name that the VM manager's
    // stop could not take as one plain argument, costs only itself. Every other name is
    // kept exactly, blanks inside and letters of any script included.
    QStringList names;
    QSet<QString> seen;
    QList<QByteArray> lines = outcome.standardOutput.split('\n');
    // Output that ends in a newline splits into one empty piece too many: "a\r\nb\r\n" gives
    // "a\r", "b\r" and "". The last piece is dropped here and the carriage returns below, which
    // leaves "a" and "b".
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (QByteArray line : lines) {
        if (line.endsWith('\r')) line.chop(1);
        const std::optional<QString> text = decoding::strictUtf8(line);
        const QString name = text ? text->trimmed() : QString();
        // An undecodable line has become an empty name, so this one test drops it together with
        // blank lines and repeats, without a note. Names are compared with their letter case, so
        // "vm1" and "VM1" both stay.
        if (name.isEmpty() || seen.contains(name)) continue;
        const QString refusal = shell::nameArgumentRefusal(kKestrovan, name);
        if (!refusal.isEmpty()) {
            notes.add(QStringLiteral("[ERROR] skipped a line: ") + refusal);
            continue;
        }
        // Only accepted names are remembered, and the list keeps the order in which the scanner
        // first printed them.
        seen.insert(name);
        names << name;
    }
    co_return names;
}

QCoro::Task<Result<QString>> KestroVanPlugin::runCommand(QStringList arguments,
                                                         std::chrono::seconds timeout) {
    CommandRequest request =
        timedCommand(program_locations::kestrovanPath(), std::move(arguments), timeout);
    // A command that outlasts the limit is not ended, so a timeout failure does not mean that it
    // had no effect. It may still finish later, and a caller that repeats it may have two running
    // at once.
    request.onTimeLimit = OnTimeLimit::Leave;
    const ProcessOutcome outcome = co_await CommandRunner::run(request);
    if (outcome.status == Status::TimedOut) {
        co_return fail(QStringLiteral("Command timed out after ") +
                       QString::number(timeout.count()) + QStringLiteral(" seconds"));
    }
    if (outcome.status == Status::FailedToStart)
        co_return fail(QStringLiteral("Failed to run command: ") + outcome.error);
    // UTF-8, as kestrovan prints (program_locations::kestrovanPath).
    const std::optional<QString> out = decoding::strictUtf8(outcome.standardOutput);
    const std::optional<QString> err = decoding::strictUtf8(outcome.standardError);
    // The exit code comes before the decoding test, so a failed command is reported as failed even
    // when its output cannot be read. An undecodable error stream counts as blank and gives the
    // exit code message instead; at exit code 0 it is ignored.
    if (outcome.exitCode != 0) {
        const QString error = err.value_or(QString()).trimmed();
        co_return fail(error.isEmpty() ? QStringLiteral("Command failed with exit code ") +
                                             QString::number(outcome.exitCode)
                                       : error);
    }
    if (!out) co_return fail(QStringLiteral("Unexpected error: output is not valid UTF-8"));
    co_return out->trimmed();
}
