#include "command/shell_launch.h"

#include "utils/async.h"

#ifdef _WIN32
#include "platform/shell_start.h"
#else
#include "command/command_runner.h"
#endif

QCoro::Task<ShellLaunchOutcome> launchThroughShell(ShellLaunch launch) {
    ShellLaunchOutcome outcome;
#ifdef _WIN32
    platform::ShellStart start;
    start.program = std::filesystem::path(launch.program.toStdU16String());
    for (const QString& argument : launch.arguments)
        start.arguments.push_back(argument.toStdU16String());
    start.workingDirectory = std::filesystem::path(launch.workingDirectory.toStdU16String());
    start.ownerWindow = launch.ownerWindow;
    start.waitForExit = !launch.leaveAfter;
    auto starting = async::runInWorker([start] { return platform::startThroughShell(start); });
    const platform::ShellStartOutcome started = co_await std::move(starting);
    outcome.started = started.started;
    if (started.exitCode) outcome.exitCode = static_cast<int>(*started.exitCode);
    outcome.error = QString::fromStdString(started.error);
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
