#include "channelService/native_app.h"

#include "command/command_runner.h"
#include "command/folder_copy.h"
#include "command/text_decoding.h"
#include "l10n/translation.h"
#include "plugins/own_images.h"
#include "plugins/vm_stop.h"
#include "services/ui_port.h"
#include "utils/console.h"
#include "utils/file_helper.h"
#include "utils/file_logger.h"
#include "utils/logger_factory.h"
#include "utils/preference_keys.h"
#include "utils/preferences_helper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using Status = ProcessOutcome::Status;

namespace {

std::function<void(int)>& processEnd() {
    static std::function<void(int)> installed;
    return installed;
}

void endProcess(int code) {
    if (processEnd()) {
        processEnd()(code);
        return;
    }
    // FileLogger writes each line before it returns, so nothing is left to flush.
    if (QCoreApplication::instance()) {
        QCoreApplication::exit(code);
        return;
    }
    std::exit(code);
}

void logNativeApp(const QString& text) {
    static const Logger& logger = LoggerFactory::createLogger(LoggerName::t3);
    logger.info(QStringLiteral("[NativeApp] : ") + text);
}

// Set by the first exit sequence for the rest of the process: it ends the process.
bool& exitUnderWay() {
    static bool underWay = false;
    return underWay;
}

}  // namespace

void NativeApp::setProcessEnd(std::function<void(int)> end) { processEnd() = std::move(end); }

void NativeApp::endProcess(int code) { ::endProcess(code); }

QCoro::Task<> NativeApp::onExit() {
    // The tray's Exit, the session's end and the window shell's message may all ask at
    // once: one sequence ends the process, the others have nothing left to do.
    if (std::exchange(exitUnderWay(), true)) co_return;
    const std::function<void()> hideOverlay =
        showBusyOverlay(Translation::instance().text(QStringLiteral("exiting_app")));
    auto stopping = stopNode([](const QString& line) { FileLogger::log(line); });
    const NodeStop stopped = co_await std::move(stopping);
    hideOverlay();
    for (const QString& left : stopped.left) {
        printToConsole(QStringLiteral("onExit:") + left);
        FileLogger::log(QStringLiteral("onExit:") + left);
    }
    endProcess(stopped.left.isEmpty() ? 0 : 1);
}

QCoro::Task<> NativeApp::restartApplication() {
    // What could not be stopped is only logged: an image that ended between its listing
    // and its kill, or a failed listing, must not turn the restart into the client's end.
    auto stopping = stopNode();
    const NodeStop stopped = co_await std::move(stopping);
    for (const QString& left : stopped.left)
        logNativeApp(QStringLiteral("restartApplication: ") + left);

    QString failure;
    CommandRequest script;
    script.program = QDir::toNativeSeparators(FileHelper::getCurrentPath() +
                                              QStringLiteral("/start_main_run.bat"));
    // The interpreter would start even without the script; a missing one cannot run.
    if (!QFileInfo(script.program).isFile()) {
        failure = QStringLiteral("the restart script is missing: ") + script.program;
    } else {
        auto run = CommandRunner::run(script);
        const ProcessOutcome outcome = co_await std::move(run);
        if (outcome.status == Status::FailedToStart) failure = outcome.error;
    }
    if (failure.isEmpty()) co_return;
    printToConsole(QStringLiteral("restartApplication:") + failure);
    // The client could not be restarted: end every instance of it from its install folder,
    // whatever run started it, this one included; never a client of that name elsewhere
    // (another account's copy).
    auto finding = own_images::running(QStringLiteral("zelto_network.exe"));
    std::vector<std::uint32_t> instances = co_await std::move(finding);
    // This one last: its end ends the loop.
    const auto self = static_cast<std::uint32_t>(QCoreApplication::applicationPid());
    std::stable_partition(instances.begin(), instances.end(),
                          [self](std::uint32_t pid) { return pid != self; });
    for (const std::uint32_t pid : instances) {
        CommandRequest kill;
        kill.program = QStringLiteral("taskkill");
        kill.arguments = {QStringLiteral("/f"), QStringLiteral("/im"),
                          QStringLiteral("zelto_network.exe"), QStringLiteral("/fi"),
                          QStringLiteral("PID eq ") + QString::number(pid)};
        auto ending = CommandRunner::run(kill);
        const ProcessOutcome killed = co_await std::move(ending);
        if (killed.status == Status::FailedToStart)
            printToConsole(QStringLiteral("restartApplication:") + killed.error);
    }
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
                     decoding::consoleCodePage(outcome.standardOutput).trimmed() +
                     QStringLiteral(", stderr ") +
                     decoding::consoleCodePage(outcome.standardError).trimmed();
        if (outcome.exitCode == 0) {
            const int count = PreferencesHelper::value(Prefs::restartWindowsCount) + 1;
            PreferencesHelper::setInt(QString::fromLatin1(Prefs::restartWindowsCount.key), count);
            notes << QStringLiteral("Restart command succeeded. Counter incremented to ") +
                         QString::number(count);
        }
    }
    logNativeApp(notes.join(QLatin1Char(';')));
}

QCoro::Task<bool> NativeApp::offerWindowsRestart() {
    auto asking = askUser(
        {QStringLiteral("gentleReminder"), QStringLiteral("pcd_task_restartComputer"),
         QStringLiteral("pcd_task_restart"), QStringLiteral("cancel"), UiPort::Icon::error});
    const bool confirmed = co_await std::move(asking);
    if (confirmed) co_await restartWindows();
    co_return confirmed;
}

QCoro::Task<bool> NativeApp::isWindowsHome() { co_return true; }

QCoro::Task<QString> NativeApp::copyFile(QString source, QString target) {
    return folder_copy::copyStoppable(std::move(source), std::move(target));
}

QCoro::Task<QString> NativeApp::copyFileNew(QString source, QString target) {
    return folder_copy::copyWithFallback(std::move(source), std::move(target));
}

QCoro::Task<QString> NativeApp::stopCopy() { co_return folder_copy::stop(); }

QCoro::Task<int> NativeApp::deleteFile(QString path) {
    return folder_copy::removeTree(std::move(path));
}
