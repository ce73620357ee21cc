#include "utils/file_logger.h"

#include "common/clock.h"
#include "utils/console.h"
#include "utils/file_helper.h"
#include "utils/masking.h"

#include <QFile>

#include <atomic>

namespace {

std::atomic<bool>& initialised() {
    static std::atomic<bool> flag{false};
    return flag;
}

// Open, append, close: the line is handed to the system before the call returns.
QString appendLine(const QString& path, const QString& line) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return file.errorString();
    const QByteArray bytes = line.toUtf8();
    if (file.write(bytes) != bytes.size()) return file.errorString();
    if (!file.flush()) return file.errorString();
    file.close();
    return {};
}

QString formatLine(const QString& message, const std::optional<QString>& tag) {
    const QString time = Clock::instance().now().time().toString(QStringLiteral("HH:mm:ss"));
    // The tag is masked as the message is: start-up puts its failure's text there.
    const QString tagPart =
        tag ? QStringLiteral("[") + masking::maskSecrets(*tag) + QStringLiteral("]") : QString();
    return time + QStringLiteral(" INFO") + tagPart + QStringLiteral(": ") +
           masking::maskSecrets(message) + QLatin1Char('\n');
}

void writeLine(const QString& path, const QString& message, const std::optional<QString>& tag) {
    const QString line = formatLine(message, tag);
    const QString error = appendLine(path, line);
    if (!error.isEmpty()) {
        printToConsole(QStringLiteral("日志写入失败: ") + error);
        return;
    }
    printToConsole(line.trimmed());
}

}  // namespace

Result<QString> FileLogger::init() {
    const Result<QString> path = filePath();
    if (!path) return path;
    initialised().store(true);
    writeLine(*path, QStringLiteral("init"), QString());
    return path;
}

void FileLogger::log(const QString& message, const std::optional<QString>& tag) {
    if (!initialised().load()) {
        const Result<QString> started = init();
        if (!started) {
            printToConsole(QStringLiteral("日志写入失败: ") + started.error().message);
            return;
        }
    }
    // The folder is looked up at every write, so a logs folder deleted while the
    // program runs is made again instead of failing every later line.
    const Result<QString> path = filePath();
    if (!path) {
        printToConsole(QStringLiteral("日志写入失败: ") + path.error().message);
        return;
    }
    writeLine(*path, message, tag);
}

Result<QString> FileLogger::filePath() {
    const Result<QString> logs = FileHelper::getLogsPath();
    if (!logs) return logs;
    // Joined with a forward slash on every platform; Windows takes it as well.
    return QString(*logs + QStringLiteral("/app_logs.log"));
}
