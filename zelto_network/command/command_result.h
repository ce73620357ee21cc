#pragma once

#include <QString>

#include <optional>

// The outcome of one external command as the callers of the script runner see it.
struct CommandResult {
    bool success = false;
    int exitCode = -1;
    QString stdOut;  // "stdout" and "stderr" are macros in the Windows C runtime
    QString stdErr;
    std::optional<QString> errorMessage;

    // A run that ended on its time limit: exit code -1, stderr "time out".
    static CommandResult timedOut(QString message) {
        return {false, -1, {}, QStringLiteral("time out"), std::move(message)};
    }
    // A run that could not start or raised: exit code -1, stderr "error".
    static CommandResult failed(QString message) {
        return {false, -1, {}, QStringLiteral("error"), std::move(message)};
    }

    // "CommandResult{success: …, exitCode: …, stdout: …, stderr: …, errorMessage: …}",
    // an absent message written "null".
    QString toString() const;
};
