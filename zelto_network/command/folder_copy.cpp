#include "command/folder_copy.h"

#include "command/command_runner.h"
#include "command/text_decoding.h"
#include "utils/async.h"
#include "utils/console.h"
#include "utils/file_helper.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace folder_copy {
namespace {

using Status = ProcessOutcome::Status;

QStringList xcopyArguments(const QString& source, const QString& target) {
    return {QStringLiteral("/s"),
            QStringLiteral("/e"),
            QStringLiteral("/i"),
            QStringLiteral("/c"),
            QStringLiteral("/y"),
            QDir::toNativeSeparators(source) + QDir::separator(),
            QDir::toNativeSeparators(target)};
}

// The stop of the stoppable copy that runs at present.
std::shared_ptr<CommandStopper>& runningCopy() {
    static std::shared_ptr<CommandStopper> stopper;
    return stopper;
}

}  // namespace

QCoro::Task<QString> copyStoppable(QString source, QString target) {
    CommandRequest request;
    request.program = QStringLiteral("xcopy");
    request.arguments = xcopyArguments(source, target);
    request.captureOutput = false;
    request.stopper = std::make_shared<CommandStopper>();
    runningCopy() = request.stopper;
    const ProcessOutcome outcome = co_await CommandRunner::run(request);
    if (outcome.status == Status::FailedToStart)
        co_return QStringLiteral("copyFile:error\uFF1A") + outcome.error;
    co_return outcome.exitCode == 0 ? QStringLiteral("ok") : QStringLiteral("kill");
}

QString stop() {
    if (!runningCopy()) return QStringLiteral("\uFF1Ano copy has been started");
    runningCopy()->stop();
    return QStringLiteral("ok");
}

QCoro::Task<QString> copyWithFallback(QString source, QString target) {
    CommandRequest request;
    request.program = QStringLiteral("xcopy");
    request.arguments = xcopyArguments(source, target);
    const ProcessOutcome outcome = co_await CommandRunner::run(request);
    for (const QString& line :
         decoding::consoleCodePage(outcome.standardOutput).split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("error")) || line.contains(QLatin1String("failed")))
            printToConsole(line);
    }
    if (!outcome.standardError.isEmpty())
        printToConsole(decoding::consoleCodePage(outcome.standardError));
    if (outcome.exitedWithZero()) co_return QStringLiteral("ok");
    printToConsole(QStringLiteral("copyFileNew: xcopy ended with ") +
                   (outcome.exited() ? QString::number(outcome.exitCode) : outcome.error) +
                   QStringLiteral("; copying by hand"));
    const bool copied = co_await copyByHand(source, target);
    co_return copied ? QStringLiteral("ok") : QStringLiteral("fallback_failed");
}

QCoro::Task<bool> copyByHand(QString source, QString target) {
    // Named, not a temporary of the awaited expression (GCC 12 mishandles those).
    auto copy = [source, target] {
        if (!QFileInfo(source).isDir()) return false;
        if (!QDir().mkpath(target)) return false;
        const QDir from(source);
        QDirIterator it(source,
                        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString destination = QDir(target).filePath(from.relativeFilePath(path));
            if (it.fileInfo().isDir()) {
                if (!QDir().mkpath(destination)) return false;
                continue;
            }
            QFile::remove(destination);
            if (!QFile::copy(path, destination)) {
                printToConsole(QStringLiteral("_copyWithTarnel: cannot copy ") + path);
                return false;
            }
        }
        return true;
    };
    const bool copied = co_await async::runInWorker(std::move(copy));
    co_return copied;
}

QCoro::Task<int> removeTree(QString path) {
    auto remove = [path] {
        if (!QFileInfo(path).isDir()) return 3;
        return FileHelper::safeRemoveRecursively(path).has_value() ? 0 : 3;
    };
    const int code = co_await async::runInWorker(std::move(remove));
    co_return code;
}

}  // namespace folder_copy
