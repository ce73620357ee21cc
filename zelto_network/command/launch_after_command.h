#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// The second start-up phase, while the splash shows: the remaining controllers registered
// lazily, the storage node service's start, the public IP, the PsExec tools, the agent
// archive brought up to date with the splash showing its progress, and the documentation
// base. Each step runs in its own guard and leaves its note; the notes are logged together
// at the end. A failed fetch of the archive's MD5 text ends the phase there, unlogged.
class LaunchAfterCommand {
public:
    LaunchAfterCommand() = delete;

    static QCoro::Task<> setUp();

    // The notes of the run in progress, or of a run the MD5 fetch ended; empty after a
    // run that logged them.
    static QString logBuffer();
};
