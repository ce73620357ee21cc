#pragma once

#include "common/result.h"

#include <QString>

#include <optional>

// The plain-text log "app_logs.log" in the logs folder: one line per call,
// "HH:mm:ss INFO[tag]: message". Each call opens, appends and closes the file, so a
// line is on disk before the call returns, even when the process ends right after.
// Secrets in messages are masked.
class FileLogger {
public:
    // Sets the file and writes the line "init". Fails when the logs folder cannot be had;
    // the error is the caller's to report.
    static Result<QString> init();

    // Writes one line and echoes it, trimmed, to the console. Runs `init` first when it
    // has not succeeded yet. A failure is printed as "日志写入失败: …" and goes no further.
    // No tag gives "INFO: …"; any tag, the empty one too, gives "INFO[tag]: …".
    static void log(const QString& message, const std::optional<QString>& tag = std::nullopt);

    // <logs folder>/app_logs.log; the logs folder is made when missing.
    static Result<QString> filePath();

    FileLogger() = delete;
};
