#include "command/command_runner.h"

#include "command/program_locations.h"
#include "command/shell_arguments.h"
#include "common/clock.h"
#include "platform/child_environment.h"
#include "platform/known_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QThread>

#include <qcoro/qcorosignal.h>

#include <memory>
#include <set>
#include <vector>

namespace {

// Fires once something the runner waits for has happened.
class RunWatch final : public QObject {
    Q_OBJECT
signals:
    void settled();
};

// Owns the commands left running after their time limit. Destroying a QProcess kills
// its child, so the owner lives as long as the process does; each command is read
// and dropped until it ends, so a full pipe never stalls it.
class LeftRunning final : public QObject {
public:
    static void adopt(std::unique_ptr<QProcess> process) {
        static auto* owner = new LeftRunning;  // never destroyed: the children outlive us
        QProcess* raw = process.release();
        raw->setParent(owner);
        raw->readAllStandardOutput();
        raw->readAllStandardError();
        connect(raw, &QProcess::readyReadStandardOutput, raw,
                [raw] { raw->readAllStandardOutput(); });
        connect(raw, &QProcess::readyReadStandardError, raw,
                [raw] { raw->readAllStandardError(); });
        connect(raw, &QProcess::finished, raw, &QObject::deleteLater);
        if (raw->state() == QProcess::NotRunning) raw->deleteLater();
    }
};

// The commands whose runs are waiting for them, so that they can be ended as the client
// quits. Runs live on one thread each; only the main thread's are ended.
std::set<QProcess*>& runningCommands() {
    static std::set<QProcess*> running;
    return running;
}

// Keeps a process in the running set for as long as its run waits for it.
class RunningCommand {
public:
    explicit RunningCommand(QProcess* process) : m_process(process) {
        if (tracked()) runningCommands().insert(m_process);
    }
    ~RunningCommand() {
        if (tracked()) runningCommands().erase(m_process);
    }
    RunningCommand(const RunningCommand&) = delete;
    RunningCommand& operator=(const RunningCommand&) = delete;

private:
    bool tracked() const {
        return QCoreApplication::instance() &&
               QThread::currentThread() == QCoreApplication::instance()->thread();
    }
    QProcess* m_process;
};

}  // namespace

CommandRequest timedCommand(QString program, QStringList arguments,
                            std::chrono::milliseconds limit) {
    CommandRequest request;
    request.program = std::move(program);
    request.arguments = std::move(arguments);
    request.timeLimit = limit;
    return request;
}

void CommandRunner::endAll() {
    // A run that sees its command's end may start another; a few rounds end those too.
    for (int round = 0; round < 20 && !runningCommands().empty(); ++round) {
        const std::vector<QProcess*> running(runningCommands().begin(), runningCommands().end());
        for (QProcess* process : running) {
            if (!runningCommands().contains(process)) continue;
            process->kill();
            process->waitForFinished(2000);
        }
        QCoreApplication::processEvents();  // the runs take their ends and return
    }
}

Result<CommandRunner::Invocation> CommandRunner::invocationFor(const CommandRequest& request) {
    // Windows' own tools from the system folder, never through the search order.
    // A program not installed has no path: nothing is looked for by a bare name in its place.
    if (request.program.isEmpty()) return fail(QStringLiteral("the program is not installed"));
    if (!shell::isBatchFile(request.program))
        return Invocation{program_locations::toolPath(request.program), request.arguments, false};
    const Result<QStringList> words =
        shell::interpreterArguments(QStringList{request.program} + request.arguments);
    if (!words) return words.error();
    return Invocation{program_locations::toolPath(shell::interpreter()), *words, true};
}

QString CommandRunner::childTempFolder() {
    const QString appSupport = KnownFolders::current().appSupport;
    if (appSupport.isEmpty()) return {};
    const QString temp = QDir(appSupport).filePath(QStringLiteral("temp"));
    if (!QDir().mkpath(temp)) return {};
    return temp;
}

QProcessEnvironment CommandRunner::childEnvironment() {
    const std::filesystem::path temp(QDir::toNativeSeparators(childTempFolder()).toStdU16String());
    QProcessEnvironment environment;
    for (const auto& [name, value] : platform::childEnvironment(temp))
        environment.insert(QString::fromStdU16String(name), QString::fromStdU16String(value));
    return environment;
}

QString CommandRunner::defaultWorkingDirectory() { return KnownFolders::current().install; }

QCoro::Task<ProcessOutcome> CommandRunner::run(CommandRequest request) {
    ProcessOutcome outcome;
    const Result<Invocation> invocation = invocationFor(request);
    if (!invocation) {
        outcome.error = invocation.error().message;
        co_return outcome;
    }

    auto process = std::make_unique<QProcess>();
    process->setProgram(invocation->program);
#ifdef _WIN32
    // The interpreter parses its own command line: it gets exactly the quoted words.
    if (invocation->commandLine) {
        process->setNativeArguments(invocation->arguments.join(QLatin1Char(' ')));
    } else {
        process->setArguments(invocation->arguments);
    }
#else
    process->setArguments(invocation->arguments);
#endif
    // No command is written to: its standard input is the null device, so one that reads it
    // (PsExec, PowerShell, net asking a question) sees its end at once instead of waiting on
    // an open pipe until its time limit.
    process->setStandardInputFile(QProcess::nullDevice());
    const QString folder =
        request.workingDirectory.isEmpty() ? defaultWorkingDirectory() : request.workingDirectory;
    if (!folder.isEmpty()) process->setWorkingDirectory(folder);
    process->setProcessEnvironment(request.environment ? *request.environment : childEnvironment());

    RunWatch watch;
    bool ended = false;
    bool failedToStart = false;
    bool timedOut = false;
    QProcess* raw = process.get();
    const bool capture = request.captureOutput;
    auto drain = [raw, &outcome, capture] {
        QByteArray out = raw->readAllStandardOutput();
        QByteArray err = raw->readAllStandardError();
        if (!capture) return;
        outcome.standardOutput += out;
        outcome.standardError += err;
    };
    QObject::connect(raw, &QProcess::readyReadStandardOutput, &watch, drain);
    QObject::connect(raw, &QProcess::readyReadStandardError, &watch, drain);
    QObject::connect(raw, &QProcess::finished, &watch, [&](int code, QProcess::ExitStatus status) {
        ended = true;
        // A child ended by a signal (POSIX) reads as Windows' forced end.
        outcome.exitCode = status == QProcess::NormalExit ? code : 1;
        emit watch.settled();
    });
    QObject::connect(raw, &QProcess::errorOccurred, &watch, [&](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        failedToStart = true;
        outcome.error = raw->errorString();
        emit watch.settled();
    });

    if (request.stopper) {
        QObject::connect(request.stopper.get(), &CommandStopper::stopRequested, &watch,
                         [raw] { raw->kill(); });
    }

    std::unique_ptr<ClockTimer> limit;
    if (request.timeLimit) {
        limit = Clock::instance().createTimer();
        QObject::connect(limit.get(), &ClockTimer::timeout, &watch, [&] {
            timedOut = true;
            emit watch.settled();
        });
        limit->start(*request.timeLimit, false);
    }

    const RunningCommand tracked(raw);
    process->start();
    while (!ended && !failedToStart && !timedOut) co_await qCoro(&watch, &RunWatch::settled);
    if (limit) limit->stop();

    if (failedToStart) {
        outcome.status = ProcessOutcome::Status::FailedToStart;
        outcome.exitCode = -1;
        co_return outcome;
    }
    if (ended) {
        drain();
        outcome.status = ProcessOutcome::Status::Exited;
        co_return outcome;
    }

    outcome.status = ProcessOutcome::Status::TimedOut;
    outcome.exitCode = -1;
    if (request.onTimeLimit == OnTimeLimit::Leave) {
        QObject::disconnect(raw, nullptr, &watch, nullptr);
        LeftRunning::adopt(std::move(process));
        outcome.error = QStringLiteral("time limit passed; the command was left running");
        co_return outcome;
    }
    raw->kill();
    while (!ended && raw->state() != QProcess::NotRunning)
        co_await qCoro(&watch, &RunWatch::settled);
    drain();
    outcome.exitCode = -1;
    outcome.error = QStringLiteral("time limit passed; the command was killed");
    co_return outcome;
}

#include "command_runner.moc"
