#pragma once

#include "common/result.h"

#include <QByteArray>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

// The one way the node client runs an external command: an argument list (never one
// shell string), a working folder, an environment, an explicit time limit with what
// to do when it passes, the null device as standard input, and both output pipes
// drained while the command runs.

enum class OnTimeLimit {
    Kill,   // kill the command and wait for its end
    Leave,  // leave it running; it stays owned and its output is drained and dropped
};

// Lets the one who started a command end it early (the storage-folder copy's stop).
// The command then ends as one ended from outside does: with a non-zero exit code.
class CommandStopper final : public QObject {
    Q_OBJECT
public:
    void stop() {
        m_stopped = true;
        emit stopRequested();
    }
    // Whether a stop was asked: a stopped command's exit code is no answer of its own.
    bool stopped() const { return m_stopped; }
signals:
    void stopRequested();

private:
    bool m_stopped = false;
};

struct CommandRequest {
    // The program as Windows names it ("tasklist", a full path), started directly and
    // found by the search path when it has no folder. A batch file (".bat", ".cmd") runs
    // through the command interpreter with every token quoted as literal text.
    QString program;
    QStringList arguments;
    QString workingDirectory;  // empty: `CommandRunner::defaultWorkingDirectory()`
    // Absent: `CommandRunner::childEnvironment()`.
    std::optional<QProcessEnvironment> environment;
    // Absent: wait as long as the command runs. Measured on the clock seam.
    std::optional<std::chrono::milliseconds> timeLimit;
    OnTimeLimit onTimeLimit = OnTimeLimit::Kill;
    // Keep the output in the outcome; otherwise it is read and dropped.
    bool captureOutput = true;
    // When given, `stop()` kills the running command.
    std::shared_ptr<CommandStopper> stopper;
};

// A request for `program` with `arguments` that ends after `limit`.
CommandRequest timedCommand(QString program, QStringList arguments,
                            std::chrono::milliseconds limit);

struct ProcessOutcome {
    enum class Status {
        Exited,         // ran to its end; exitCode holds its code
        FailedToStart,  // not found, not executable, refused, …
        TimedOut,       // the limit passed (killed or left as asked)
    };
    Status status = Status::FailedToStart;
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    QString error;  // why it did not start, or the time-out's note

    bool exited() const { return status == Status::Exited; }
    bool exitedWithZero() const { return exited() && exitCode == 0; }
};

class CommandRunner {
public:
    // Runs on the calling thread's event loop; never blocks it.
    static QCoro::Task<ProcessOutcome> run(CommandRequest request);

    // Kills every command this thread is running and lets each run end, as a command ended
    // from outside does. The client calls it as it quits, so that no command of its own
    // outlives it (one left running after its time limit excepted) and no run stays waiting.
    static void endAll();

    // The program and arguments actually started for `request`: the request itself, or the
    // interpreter and the words of its command line for a batch file (`commandLine`: on
    // Windows the words joined by blanks are the command line, not quoted once more).
    // Fails when a token of a batch file cannot be made literal for the interpreter.
    struct Invocation {
        QString program;
        QStringList arguments;
        bool commandLine = false;
    };
    static Result<Invocation> invocationFor(const CommandRequest& request);

    // The environment built for every child (platform/child_environment.h), with TEMP and
    // TMP in `childTempFolder`: what a command that names none gets.
    static QProcessEnvironment childEnvironment();

    // "temp" in the client's application-support folder, made when missing; empty when the
    // client has no such folder (the children then keep the system's TEMP).
    static QString childTempFolder();

    // The working folder of a command that names none: the install folder, never the one
    // the client was started in.
    static QString defaultWorkingDirectory();

    CommandRunner() = delete;
};
