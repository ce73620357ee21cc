#include "command/shell_launch.h"

#include "command/command_runner.h"
#include "utils/async.h"

#ifdef _WIN32
#include "platform/shell_start.h"

#include "common/task_owner.h"

#include <QDir>
#include <QWinEventNotifier>
#endif

QCoro::Task<ShellLaunchOutcome> launchThroughShell(ShellLaunch launch) {
    ShellLaunchOutcome outcome;
#ifdef _WIN32
    platform::ShellStart start;
    // In native separators: the shell fails a redirected (UNC) folder written with '/'.
    start.program =
        std::filesystem::path(QDir::toNativeSeparators(launch.program).toStdU16String());
    for (const QString& argument : launch.arguments)
        start.arguments.push_back(argument.toStdU16String());
    const QString folder = launch.workingDirectory.isEmpty()
                               ? CommandRunner::defaultWorkingDirectory()
                               : launch.workingDirectory;
    start.workingDirectory =
        std::filesystem::path(QDir::toNativeSeparators(folder).toStdU16String());
    const QString temp = QDir::toNativeSeparators(CommandRunner::childTempFolder());
    start.environment = platform::childEnvironment(temp.toStdU16String());
    start.ownerWindow = launch.ownerWindow;
    start.keepProcess = !launch.leaveAfter;
    auto starting = async::runInWorker([start] { return platform::startThroughShell(start); });
    const platform::ShellStartOutcome started = co_await std::move(starting);
    outcome.started = started.started;
    outcome.error = QString::fromStdString(started.error);
    if (started.process) {
        // Waited for from the event loop: a thread blocked on the process would hold up
        // the client's quit until the program ended.
        // The wait comes through a queued call, which must know the signal's HANDLE
        // argument by that name, or Qt drops the call and the wait never ends.
        qRegisterMetaType<Qt::HANDLE>("HANDLE");
        QWinEventNotifier ended(reinterpret_cast<Qt::HANDLE>(started.process));
        auto ending = async::nextSignal(&ended, &QWinEventNotifier::activated);
        co_await ending;
        if (const std::optional<unsigned long> code = platform::exitCodeOf(started.process))
            outcome.exitCode = static_cast<int>(*code);
        platform::closeProcess(started.process);
    }
#else
    CommandRequest request;
    request.program = launch.program;
    request.arguments = launch.arguments;
    request.workingDirectory = launch.workingDirectory;
    if (launch.leaveAfter) {
        request.timeLimit = *launch.leaveAfter;
        request.onTimeLimit = OnTimeLimit::Leave;
        request.captureOutput = false;
    }
    auto running = CommandRunner::run(std::move(request));
    const ProcessOutcome ran = co_await std::move(running);
    outcome.started = ran.status != ProcessOutcome::Status::FailedToStart;
    if (ran.exited()) outcome.exitCode = ran.exitCode;
    outcome.standardError = ran.standardError;
    outcome.error = ran.error;
#endif
    co_return outcome;
}
