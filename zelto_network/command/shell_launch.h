#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// Starts a program the way a user's double click does, for the programs that replace
// the client (the full installer, the hot updater). On Windows that is the shell
// (platform/shell_start.h): it raises the consent prompt that an installer asking for
// administrator rights needs. Elsewhere the command runner starts it directly.
struct ShellLaunch {
    QString program;
    QStringList arguments;
    QString workingDirectory;
    // The native handle of the window that owns the consent prompt; 0 for none.
    quintptr ownerWindow = 0;
    // Absent: wait for the program's end. Given: leave it running; the command runner
    // waits at most this long for an early end first (the shell returns once started).
    std::optional<std::chrono::milliseconds> leaveAfter;
};

struct ShellLaunchOutcome {
    bool started = false;
    std::optional<int> exitCode;  // when it ended while waited for
    QByteArray standardError;     // what it wrote there; the shell passes on none
    QString error;                // why it did not start
};

// Never blocks the calling thread's event loop.
QCoro::Task<ShellLaunchOutcome> launchThroughShell(ShellLaunch launch);
