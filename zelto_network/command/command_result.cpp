/*
 * Joins a command's outcome into one text for display, putting both outputs in unescaped, so line
 * breaks in them carry over into the result.
 */
#include "command/command_result.h"

QString CommandResult::toString() const {
    return QStringLiteral("CommandResult{success: ") +
           (success ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral(", exitCode: ") + QString::number(exitCode) +
           QStringLiteral(", stdout: ") + stdOut + QStringLiteral(", stderr: ") + stdErr +
           QStringLiteral(", errorMessage: ") +
           (errorMessage ? *errorMessage : QStringLiteral("null")) + QStringLiteral("}");
}
