#include "channelService/native_app.h"

#include "command/command_runner.h"
#include "command/text_decoding.h"
#include "l10n/translation.h"
#include "plugins/agent_isolate.h"
#include "plugins/kestrovan_plugin.h"
#include "utils/async.h"
#include "utils/console.h"
#include "utils/file_helper.h"
#include "utils/file_logger.h"
#include "utils/logger_factory.h"
#include "utils/preference_keys.h"
#include "utils/preferences_helper.h"
#include "widgets/loading_indicator.h"
#include "widgets/message_dialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <vector>

using namespace std::chrono_literals;
using Status = ProcessOutcome::Status;

namespace {

NativeApp::Hooks& hooks() {
    static NativeApp::Hooks installed;
    return installed;
}

void endProcess(int code) {
    if (hooks().endProcess) {
        hooks().endProcess(code);
        return;
    }
    // FileLogger writes each line before it returns, so nothing is left to flush.
    if (QCoreApplication::instance()) {
        QCoreApplication::exit(code);
        return;
    }
    std::exit(code);
}

// Shows the loading overlay with the text of `key`; the result hides it again.
std::function<void()> showOverlay(const QString& key) {
    const QString text = Translation::instance().text(key);
    if (hooks().showOverlay) return hooks().showOverlay(text);
    auto indicator = std::make_shared<LoadingIndicator>();
    if (!indicator->showWithGet(text)) printToConsole(QStringLiteral("onExit:no window to show the overlay in"));
    return [indicator] { indicator->hide(); };
}

QCoro::Task<bool> confirm(NativeApp::Hooks::Confirmation asked) {
    if (hooks().confirm) {
        const bool confirmed = co_await hooks().confirm(asked);
        co_return confirmed;
    }
    MessageDialogConfig config;
    config.title = asked.titleKey;
    config.message = asked.messageKey;
    config.buttonText = asked.confirmKey;
    config.cancelButtonText = asked.cancelKey;
    config.iconType = DialogIconType::warning;
    const DialogChoice choice = co_await MessageDialog::show(std::move(config), nullptr);
    co_return choice == DialogChoice::confirm;
}

void log(const QString& text) {
    static const Logger& logger = LoggerFactory::createLogger(LoggerName::t3);
    logger.info(QStringLiteral("[NativeApp] : ") + text);
}

QStringList xcopyArguments(const QString& source, const QString& target) {
    return {QStringLiteral("/s"),
            QStringLiteral("/e"),
            QStringLiteral("/i"),
            QStringLiteral("/c"),
            QStringLiteral("/y"),
            QDir::toNativeSeparators(source) + QDir::separator(),
            QDir::toNativeSeparators(target)};
}

// The stop of the storage-folder copy that runs at present.
std::shared_ptr<CommandStopper>& copyFileProcess() {
    static std::shared_ptr<CommandStopper> stopper;
    return stopper;
}

// Every VM force-stopped at once; `report` sees each result as it ends.
QCoro::Task<> stopVms(QStringList names, std::function<void(const StatusResult&)> report) {
    std::vector<QCoro::Task<StatusResult>> stops;
    stops.reserve(static_cast<size_t>(names.size()));
    for (const QString& name : names) stops.push_back(AgentIsolate::forceStopVm(name));
    for (auto& stop : stops) {
        const StatusResult result = co_await std::move(stop);
        if (report) report(result);
    }
}

}  // namespace

void NativeApp::setHooks(Hooks installed) { hooks() = std::move(installed); }

QCoro::Task<> NativeApp::onExit() {
    const std::function<void()> hideOverlay = showOverlay(QStringLiteral("exiting_app"));

    co_await AgentIsolate::killProcesses();
    const KestroVanPlugin::VmNames found = co_await KestroVanPlugin::getVmNames();
    if (found.workFolderError) {
        printToConsole(QStringLiteral("onExit:") + *found.workFolderError);
        endProcess(1);
        co_return;
    }
    FileLogger::log(QStringLiteral("list:[") + found.names.join(QStringLiteral(", ")) +
                    QLatin1Char(']'));
    co_await stopVms(found.names, [](const StatusResult& result) {
        FileLogger::log(QStringLiteral("forceStopVm\uFF1A") + result.toString());
    });
    FileLogger::log(QStringLiteral("forceStopVm\uFF1Acomplete"));
    co_await KestroVanPlugin::killProcesses();
    FileLogger::log(QStringLiteral("killProcesses\uFF1Acomplete"));
    hideOverlay();
    endProcess(0);
}

QCoro::Task<> NativeApp::restartApplication() {
    co_await AgentIsolate::killProcesses();
    const KestroVanPlugin::VmNames found = co_await KestroVanPlugin::getVmNames();
    bool failed = found.workFolderError.has_value();
    if (!failed) {
        co_await stopVms(found.names, {});
        co_await KestroVanPlugin::killProcesses();
        CommandRequest script;
        script.program =
            QDir::toNativeSeparators(QDir::currentPath() + QStringLiteral("/start_main_run.bat"));
        const ProcessOutcome outcome = co_await CommandRunner::run(script);
        failed = outcome.status == Status::FailedToStart;
    }
    if (!failed) co_return;
    // The client could not be restarted: end every instance, this one included.
    CommandRequest kill;
    kill.program = QStringLiteral("taskkill");
    kill.arguments = {QStringLiteral("/f"), QStringLiteral("/im"),
                      QStringLiteral("zelto_network.exe")};
    const ProcessOutcome killed = co_await CommandRunner::run(kill);
    if (killed.status == Status::FailedToStart)
        printToConsole(QStringLiteral("restartApplication:") + killed.error);
}

QCoro::Task<> NativeApp::restartWindows() {
    QStringList notes{QStringLiteral("restart command")};
    CommandRequest request;
    request.program = QStringLiteral("shutdown");
    request.arguments = {QStringLiteral("/r"), QStringLiteral("/f"), QStringLiteral("/t"),
                         QStringLiteral("0")};
    request.timeLimit = 10s;
    const ProcessOutcome outcome = co_await CommandRunner::run(request);
    if (outcome.status == Status::TimedOut) {
        notes << QStringLiteral("Restart command timed out after 10 seconds");
    } else if (outcome.status == Status::FailedToStart) {
        notes << QStringLiteral("Critical restart error: ") + outcome.error;
    } else {
        notes << QStringLiteral("Command: exitCode ") + QString::number(outcome.exitCode) +
                     QStringLiteral(", stdout ") +
                     decoding::systemCodePage(outcome.standardOutput).trimmed() +
                     QStringLiteral(", stderr ") +
                     decoding::systemCodePage(outcome.standardError).trimmed();
        if (outcome.exitCode == 0) {
            const int count = PreferencesHelper::value(Prefs::restartWindowsCount) + 1;
            PreferencesHelper::setInt(QString::fromLatin1(Prefs::restartWindowsCount.key), count);
            notes << QStringLiteral("Restart command succeeded. Counter incremented to ") +
                         QString::number(count);
        }
    }
    log(notes.join(QLatin1Char(';')));
}

QCoro::Task<> NativeApp::offerWindowsRestart() {
    const NativeApp::Hooks::Confirmation asked{QStringLiteral("gentleReminder"), QStringLiteral("pcd_task_restartComputer"),
                                               QStringLiteral("pcd_task_restart"), QStringLiteral("cancel")};
    const bool confirmed = co_await confirm(asked);
    if (confirmed) co_await restartWindows();
}

QCoro::Task<bool> NativeApp::isWindowsHome() { co_return true; }

QCoro::Task<QString> NativeApp::copyFile(QString source, QString target) {
    CommandRequest request;
    request.program = QStringLiteral("xcopy");
    request.arguments = xcopyArguments(source, target);
    request.captureOutput = false;
    request.stopper = std::make_shared<CommandStopper>();
    copyFileProcess() = request.stopper;
    const ProcessOutcome outcome = co_await CommandRunner::run(request);
    if (outcome.status == Status::FailedToStart)
        co_return QStringLiteral("copyFile:error\uFF1A") + outcome.error;
    co_return outcome.exitCode == 0 ? QStringLiteral("ok") : QStringLiteral("kill");
}

QCoro::Task<QString> NativeApp::copyFileNew(QString source, QString target) {
    CommandRequest request;
    request.program = QStringLiteral("xcopy");
    request.arguments = xcopyArguments(source, target);
    request.throughShell = true;
    const ProcessOutcome outcome = co_await CommandRunner::run(request);
    for (const QString& line :
         decoding::lenientUtf8(outcome.standardOutput).split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("error")) || line.contains(QLatin1String("failed")))
            printToConsole(line);
    }
    if (!outcome.standardError.isEmpty())
        printToConsole(decoding::lenientUtf8(outcome.standardError));
    if (outcome.exitedWithZero()) co_return QStringLiteral("ok");
    printToConsole(QStringLiteral("copyFileNew: xcopy ended with ") +
                   (outcome.exited() ? QString::number(outcome.exitCode) : outcome.error) +
                   QStringLiteral("; copying by hand"));
    co_return (co_await _copyWithTarnel(source, target)) ? QStringLiteral("ok")
                                                         : QStringLiteral("fallback_failed");
}

QCoro::Task<bool> NativeApp::_copyWithTarnel(QString source, QString target) {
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

QCoro::Task<QString> NativeApp::stopCopy() {
    if (!copyFileProcess()) co_return QStringLiteral("\uFF1Ano copy has been started");
    copyFileProcess()->stop();
    co_return QStringLiteral("ok");
}

QCoro::Task<int> NativeApp::deleteFile(QString path) {
    auto remove = [path] {
        if (!QFileInfo(path).isDir()) return 3;
        return FileHelper::safeRemoveRecursively(path).ok() ? 0 : 3;
    };
    const int code = co_await async::runInWorker(std::move(remove));
    co_return code;
}
