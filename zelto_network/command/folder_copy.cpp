#include "command/folder_copy.h"

#include "command/command_runner.h"
#include "command/text_decoding.h"
#include "utils/async.h"
#include "utils/console.h"
#include "utils/file_helper.h"
#include "utils/tree_walk.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

namespace folder_copy {
namespace {

using Status = ProcessOutcome::Status;

// robocopy, not xcopy: xcopy copies what a junction or a symbolic link points to, and the
// elevated client copies folders the user can change. /XJ leaves every junction and link
// (of folders and of files) out; /E copies sub-folders, empty ones too; /R:0 /W:0 go on
// after an error at once; no security is copied, so the target keeps its own rights.
QStringList copyArguments(const QString& source, const QString& target) {
    return {QDir::toNativeSeparators(source),
            QDir::toNativeSeparators(target),
            QStringLiteral("/E"),
            QStringLiteral("/XJ"),
            QStringLiteral("/R:0"),
            QStringLiteral("/W:0")};
}

CommandRequest copyRequest(const QString& source, const QString& target) {
    CommandRequest request;
    request.program = QStringLiteral("robocopy");
    request.arguments = copyArguments(source, target);
    return request;
}

// robocopy's codes below 8 say that everything was copied (1: files copied, 2: the target
// holds more, 0: nothing to copy); 8 and above say that something failed.
bool copiedEverything(const ProcessOutcome& outcome) {
    return outcome.exited() && outcome.exitCode >= 0 && outcome.exitCode < 8;
}

void noteLink(const QString& path) {
    printToConsole(QStringLiteral("copy: a link is not copied: ") + path);
}

// The stop of the stoppable copy that runs at present.
std::shared_ptr<CommandStopper>& runningCopy() {
    static std::shared_ptr<CommandStopper> stopper;
    return stopper;
}

}  // namespace

QCoro::Task<QString> copyStoppable(QString source, QString target) {
    CommandRequest request = copyRequest(source, target);
    request.captureOutput = false;
    const std::shared_ptr<CommandStopper> stopper = std::make_shared<CommandStopper>();
    request.stopper = stopper;
    runningCopy() = stopper;
    const ProcessOutcome outcome = co_await CommandRunner::run(request);
    if (outcome.status == Status::FailedToStart) {
        // Nothing runs to be stopped: a stop must not read as the end of a copy.
        if (runningCopy() == stopper) runningCopy().reset();
        co_return QStringLiteral("copyFile:error\uFF1A") + outcome.error;
    }
    // A stopped copy ends with a code of the stop, which may read as robocopy's success.
    co_return copiedEverything(outcome) && !stopper->stopped() ? QStringLiteral("ok")
                                                               : QStringLiteral("kill");
}

QString stop() {
    if (!runningCopy()) return QStringLiteral("\uFF1Ano copy has been started");
    runningCopy()->stop();
    return QStringLiteral("ok");
}

QCoro::Task<QString> copyWithFallback(QString source, QString target) {
    const CommandRequest request = copyRequest(source, target);
    const ProcessOutcome outcome = co_await CommandRunner::run(request);
    for (const QString& line :
         decoding::consoleCodePage(outcome.standardOutput).split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("error")) || line.contains(QLatin1String("failed")))
            printToConsole(line);
    }
    if (!outcome.standardError.isEmpty())
        printToConsole(decoding::consoleCodePage(outcome.standardError));
    if (copiedEverything(outcome)) {
        auto listing = async::runInWorker([source] { tree_walk::visit(source, {}, noteLink); });
        co_await std::move(listing);
        co_return QStringLiteral("ok");
    }
    printToConsole(QStringLiteral("copyFileNew: the copy ended with ") +
                   (outcome.exited() ? QString::number(outcome.exitCode) : outcome.error) +
                   QStringLiteral("; copying by hand"));
    const bool copied = co_await copyByHand(source, target);
    co_return copied ? QStringLiteral("ok") : QStringLiteral("fallback_failed");
}

QCoro::Task<bool> copyByHand(QString source, QString target) {
    // Named, not a temporary of the awaited expression (GCC 12 mishandles those).
    auto copy = [source, target] {
        return tree_walk::copyTree(source, target, noteLink, [](const QString& why) {
            printToConsole(QStringLiteral("_copyWithTarnel: ") + why);
        });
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
