/*
 * Runs the client's batch scripts and VBoxManage commands as child processes and turns their
 * output into values. The script methods find their file under FileHelper's current path, decode
 * the output from the console code page and answer a failure with a fallback: no map, or a size of
 * 2. runCommand starts VBoxManage through psexec once that program has been admitted, and reports
 * failures in its CommandResult. runLimitScript checks its input and then chains such runs, each
 * depending on the result of the one before.
 */
#include "command/bat_sh_runner.h"

#include "command/command_runner.h"
#include "command/program_locations.h"
#include "command/shell_arguments.h"
#include "command/text_decoding.h"
#include "platform/downloaded_programs.h"
#include "utils/console.h"
#include "utils/file_helper.h"
#include "utils/file_logger.h"
#include "utils/log_buffer.h"
#include "utils/string_extension.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

using namespace std::chrono_literals;
using Status = ProcessOutcome::Status;

namespace {

QString scriptPath(const QString& name) {
    // cmd.exe can read a forward slash as the start of a switch, so the path is given with
    // backslashes.
    return QDir::toNativeSeparators(FileHelper::getCurrentPath() + QLatin1Char('/') + name);
}

std::optional<QVariantMap> jsonObject(const QString& text) {
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    // Text that is not JSON and JSON with an array at the top both give nothing; an empty object
    // still gives a map, an empty one.
    if (!document.isObject()) return std::nullopt;
    return document.object().toVariantMap();
}

QString outcomeText(const ProcessOutcome& outcome) {
    return QStringLiteral("ProcessResult{exitCode: ") + QString::number(outcome.exitCode) +
           QStringLiteral(", stdout: ") + decoding::consoleCodePage(outcome.standardOutput) +
           QStringLiteral(", stderr: ") + decoding::consoleCodePage(outcome.standardError) +
           QLatin1Char('}');
}

const QString kSystemInfoTag = QStringLiteral("getSystemInfo");

}  // namespace

BatShRunner& BatShRunner::_instance() {
    static BatShRunner runner;
    return runner;
}

QCoro::Task<std::optional<QVariantMap>> BatShRunner::getCheckProxyIp() {
    LogBuffer buffer(QStringLiteral("[BatShRunner] : "));
    buffer.add(QStringLiteral("getCheckProxyIp:start;"));
    CommandRequest request;
    request.program = scriptPath(QStringLiteral("check_proxy_ip.bat"));
    request.timeLimit = 30s;
    request.onTimeLimit = OnTimeLimit::Leave;
    const ProcessOutcome outcome = co_await CommandRunner::run(request);
    if (!outcome.exited()) {
        buffer.add(QStringLiteral("catch;") + outcome.error);
        co_return std::nullopt;
    }
    buffer.add(QStringLiteral("result;") + outcomeText(outcome));
    // The exit code is logged but not tested: a script that ends with an error code still has its
    // output parsed, and only output that is no JSON object gives no map.
    std::optional<QVariantMap> map = jsonObject(decoding::consoleCodePage(outcome.standardOutput));
    if (map) buffer.add(QStringLiteral("value;") + variantMapText(*map));
    co_return map;
}

QString BatShRunner::probeText(const std::optional<QVariantMap>& answer) {
    // Keeps "no answer" apart from an empty answer: the first becomes null, the second {}.
    if (!answer) return QStringLiteral("null");
    return QString::fromUtf8(
        QJsonDocument(QJsonObject::fromVariantMap(*answer)).toJson(QJsonDocument::Compact));
}

QCoro::Task<std::optional<QVariantMap>> BatShRunner::getSystemInfo(QString argument) {
    LogBuffer buffer(QStringLiteral("[BatShRunner] : "));
    CommandRequest request;
    request.program = scriptPath(QStringLiteral("get-systemInfo.bat"));
    // An empty argument is left out, so that the script is not handed an empty first parameter.
    if (!argument.isEmpty()) request.arguments << argument;
    // The "/c" is part of the log text only; request.arguments does not contain it.
    FileLogger::log(
        QStringLiteral(":arguments:[/c, ") +
            (QStringList{request.program} + request.arguments).join(QStringLiteral(", ")) +
            QLatin1Char(']'),
        kSystemInfoTag);
    buffer.add(QStringLiteral("getSystemInfo:: ") + request.program);
    const ProcessOutcome outcome = co_await CommandRunner::run(request);
    if (!outcome.exited()) {
        FileLogger::log(QStringLiteral("Error in : ") + outcome.error, kSystemInfoTag);
        buffer.add(QStringLiteral("Enabled Error in : ") + outcome.error);
        co_return std::nullopt;
    }
    const QString out = decoding::consoleCodePage(outcome.standardOutput);
    const QString err = decoding::consoleCodePage(outcome.standardError);
    const QString summary = QStringLiteral("exitCode:") + QString::number(outcome.exitCode) +
                            QStringLiteral(";stdout:") + out + QStringLiteral(":stderr:") + err;
    FileLogger::log(summary);
    buffer.add(summary);
    // Text on the error stream is only noted. The result depends on standard output alone, so a
    // script that prints a warning beside a valid object still succeeds.
    if (!err.trimmed().isEmpty()) buffer.add(QStringLiteral("getSystemInfo:") + err);
    std::optional<QVariantMap> map = jsonObject(out);
    if (!map) buffer.add(QStringLiteral("getSystemInfo:error: the output is not a JSON object"));
    FileLogger::log(
        QStringLiteral("value : ") + (map ? variantMapText(*map) : QStringLiteral("null")),
        kSystemInfoTag);
    co_return map;
}

// Every failure answers 2 instead of an error: a missing script, a run that did not exit, a
// non-zero exit code or output that is no number. DiskPlugins::getFolderSize shows that as 2.0 in
// either format, as bytes or through its GiB floor.
QCoro::Task<qint64> BatShRunner::getFileSize(QString path) {
    LogBuffer buffer(QStringLiteral("[BatShRunner] : "));
    const QString script = scriptPath(QStringLiteral("get_files_size.bat"));
    // The command interpreter starts even when the script is missing, so its absence is found here
    // and logged with the path.
    if (!QFileInfo(script).isFile()) {
        buffer.add(QStringLiteral("getFileSize:Batch file not found at ") + script +
                   QStringLiteral(":call 2"));
        co_return 2;
    }
    buffer.add(QStringLiteral("getFileSize Running batch file at: ") + script);
    CommandRequest request;
    request.program = script;
    request.arguments = {path};
    const ProcessOutcome outcome = co_await CommandRunner::run(request);
    if (!outcome.exited()) {
        buffer.add(QStringLiteral("Error executing batch file: ") + outcome.error);
        co_return 2;
    }
    const QString out = decoding::consoleCodePage(outcome.standardOutput).trimmed();
    buffer.add(QStringLiteral("exitCode:") + QString::number(outcome.exitCode) +
               QStringLiteral(";stdout:") + out + QStringLiteral(":stderr:") +
               decoding::consoleCodePage(outcome.standardError));
    if (outcome.exitCode != 0) co_return 2;
    bool ok = false;
    // The whole trimmed output has to be one integer: "1024" passes, while "1024 bytes" or an
    // empty output leaves ok false.
    const qint64 size = out.toLongLong(&ok);
    if (!ok) {
        buffer.add(QStringLiteral("Invalid output format: ") + out);
        co_return 2;
    }
    co_return size;
}

// Runs VBoxManage with the given arguments under the SYSTEM account. A missing work folder, a
// refused psexec or a failed start gives a failed result carrying the error text, and a run past
// 60 seconds gives a timed-out one; only a run that gets past these checks is logged and has its
// output decoded.
QCoro::Task<CommandResult> BatShRunner::runCommand(QStringList arguments) {
    const Result<QString> work = FileHelper::getWorkAgentPath();
    if (!work.has_value()) co_return CommandResult::failed(work.error().message);
    const QString psexec =
        QDir::toNativeSeparators(work.value() + QStringLiteral("/PSTools/psexec.exe"));
    printToConsole(QStringLiteral("psexec path: ") + psexec);
    auto admitting =
        DownloadedPrograms::admit(DownloadedPrograms::Kind::psexec, psexec, work.value());
    // The admission has to succeed before the request is built. The Hold stays in this named
    // local, so it lives until the coroutine returns, after the run below; a temporary would
    // release it before psexec starts.
    const Result<DownloadedPrograms::Hold> admitted = co_await std::move(admitting);
    if (!admitted) co_return CommandResult::failed(admitted.error().message);
    CommandRequest request;
    request.program = psexec;
    // -accepteula keeps the licence dialog from blocking an unattended run, and -s selects the
    // SYSTEM account. psexec takes the first word after its own switches as the program, so the
    // VBoxManage path must come directly before the caller's arguments.
    request.arguments = QStringList{QStringLiteral("-accepteula"), QStringLiteral("-s"),
                                    program_locations::vboxManagePath()} +
                        arguments;
    request.workingDirectory = program_locations::systemFolder();
    request.timeLimit = 60s;
    request.onTimeLimit = OnTimeLimit::Leave;
    const QString joined = request.arguments.join(QLatin1Char(' '));
    const QString note = QStringLiteral("Process.run call with:\n  executable: ") + psexec +
                         QStringLiteral("\n  args: ") + joined +
                         QStringLiteral("\n  workingDirectory: ") + request.workingDirectory;
    const ProcessOutcome outcome = co_await CommandRunner::run(request);
    if (outcome.status == Status::TimedOut)
        co_return CommandResult::timedOut(QStringLiteral("time out : psexec ") + joined);
    if (outcome.status == Status::FailedToStart) co_return CommandResult::failed(outcome.error);
    printToConsole(note);
    FileLogger::log(note);
    // psexec passes on the exit code of the program it ran, so a 0 here stands for VBoxManage's
    // own success.
    co_return CommandResult{outcome.exitCode == 0, outcome.exitCode,
                            decoding::consoleCodePage(outcome.standardOutput),
                            decoding::consoleCodePage(outcome.standardError), std::nullopt};
}

// Gives the VM's bandwidth group "Limit" a new limit. It first tries to change an existing group;
// if that fails it creates the group, attaches the first network adapter and sets the limit again.
// Once the group has to be created, the first failing step ends the chain and its result is
// returned, so the caller sees which command went wrong.
QCoro::Task<CommandResult> BatShRunner::runLimitScript(QString limit, QString vmName) {
    // The trimmed name is the one that is checked and also the one that is passed on; keep using
    // vm below, not vmName.
    const QString vm = vmName.trimmed();
    bool numeric = false;
    // Only the flag is of interest, as the limit travels on as text. An empty text, "-5", "1.5"
    // and numbers above 4294967295 are refused; "0" passes.
    limit.toUInt(&numeric);
    // psexec joins its arguments into the command line that VBoxManage parses again as
    // SYSTEM: a quote in the name would add arguments there, so only an instance name of
    // the VM manager's own form passes.
    if (!shell::isVmInstanceName(vm) ||
        !shell::nameArgumentRefusal(program_locations::vboxManagePath(), vm).isEmpty() ||
        !numeric) {
        // Refused before any process starts, hence the exit code of -1 and the empty outputs.
        co_return CommandResult{false,
                                -1,
                                {},
                                {},
                                QStringLiteral("Exception: refused the VM name \"") + vm +
                                    QStringLiteral("\" or the limit \"") + limit +
                                    QStringLiteral("\"")};
    }
    // VBoxManage reads a lower-case "m" as megabits per second.
    const QString megabits = limit + QLatin1Char('m');
    // With the limit "20" and a VM named vm1 the command reads: bandwidthctl vm1 set Limit --limit
    // 20m.
    const QStringList set{QStringLiteral("bandwidthctl"), vm,
                          QStringLiteral("set"),          QStringLiteral("Limit"),
                          QStringLiteral("--limit"),      megabits};
    // Any failure is taken to mean that the group does not exist yet, a timeout included, and this
    // result is then replaced by that of the add.
    CommandResult result = co_await runCommand(set);
    if (result.success) co_return result;  // the group exists and has the new limit

    const QStringList add{QStringLiteral("bandwidthctl"), vm,
                          QStringLiteral("add"),          QStringLiteral("Limit"),
                          QStringLiteral("--type"),       QStringLiteral("network"),
                          QStringLiteral("--limit"),      megabits};
    result = co_await runCommand(add);
    FileLogger::log(QStringLiteral("runLimitScript:res=") + result.toString());
    if (!result.success) co_return result;
    // A bandwidth group limits only the adapters assigned to it, so the new group has no effect
    // until this step; it has to follow the add, because the adapter refers to the group by name.
    const QStringList attach{QStringLiteral("modifyvm"), vm, QStringLiteral("--nicbandwidthgroup1"),
                             QStringLiteral("Limit")};
    result = co_await runCommand(attach);
    FileLogger::log(QStringLiteral("runLimitScript:res2=") + result.toString());
    if (!result.success) co_return result;
    result = co_await runCommand(set);
    FileLogger::log(QStringLiteral("runLimitScript:res3=") + result.toString());
    if (!result.success) co_return result;
    // The first adapter stays in the group: taking it out again would leave the limit
    // saved but without effect.
    co_return CommandResult{true, 0, QString(), QString(), QString()};
}
