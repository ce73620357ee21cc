#include "channelService/native_app.h"

#include "command/command_runner.h"
#include "command/folder_copy.h"
#include "command/text_decoding.h"
#include "l10n/translation.h"
#include "plugins/agent_isolate.h"
#include "plugins/kestrovan_plugin.h"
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

#include <cstdlib>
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

void log(const QString& text) {
    static const Logger& logger = LoggerFactory::createLogger(LoggerName::t3);
    logger.info(QStringLiteral("[NativeApp] : ") + text);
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

void NativeApp::setProcessEnd(std::function<void(int)> end) { processEnd() = std::move(end); }

void NativeApp::endProcess(int code) { ::endProcess(code); }

QCoro::Task<> NativeApp::onExit() {
    const std::function<void()> hideOverlay =
        showBusyOverlay(Translation::instance().text(QStringLiteral("exiting_app")));

    // An agent that may still run would bring its VMs back: that ends the sequence.
    const StatusResult agent = co_await AgentIsolate::killProcesses();
    if (!agent.state) {
        printToConsole(QStringLiteral("onExit:") + agent.toString());
        endProcess(1);
        co_return;
    }
    const Result<QStringList> names = co_await KestroVanPlugin::getVmNames();
    if (!names) {
        printToConsole(QStringLiteral("onExit:") + names.error().message);
        endProcess(1);
        co_return;
    }
    FileLogger::log(QStringLiteral("list:[") + names->join(QStringLiteral(", ")) +
                    QLatin1Char(']'));
    co_await stopVms(*names, [](const StatusResult& result) {
        FileLogger::log(QStringLiteral("forceStopVm\uFF1A") + result.toString());
    });
    FileLogger::log(QStringLiteral("forceStopVm\uFF1Acomplete"));
    co_await KestroVanPlugin::killProcesses();
    FileLogger::log(QStringLiteral("killProcesses\uFF1Acomplete"));
    hideOverlay();
    endProcess(0);
}

QCoro::Task<> NativeApp::restartApplication() {
    const StatusResult agent = co_await AgentIsolate::killProcesses();
    bool failed = !agent.state;
    if (!failed) {
        const Result<QStringList> names = co_await KestroVanPlugin::getVmNames();
        failed = !names;
        if (names) {
            co_await stopVms(*names, {});
            co_await KestroVanPlugin::killProcesses();
            CommandRequest script;
            script.program = QDir::toNativeSeparators(FileHelper::getCurrentPath() +
                                                      QStringLiteral("/start_main_run.bat"));
            // The interpreter would start even without the script; a missing one cannot run.
            failed = !QFileInfo(script.program).isFile();
            if (!failed) {
                auto run = CommandRunner::run(script);
                const ProcessOutcome outcome = co_await std::move(run);
                failed = outcome.status == Status::FailedToStart;
            }
        }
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
    auto asking =
        askUser({QStringLiteral("gentleReminder"), QStringLiteral("pcd_task_restartComputer"),
                 QStringLiteral("pcd_task_restart"), QStringLiteral("cancel")});
    const bool confirmed = co_await std::move(asking);
    if (confirmed) co_await restartWindows();
}

QCoro::Task<bool> NativeApp::isWindowsHome() { co_return true; }

QCoro::Task<QString> NativeApp::copyFile(QString source, QString target) {
    return folder_copy::copyStoppable(std::move(source), std::move(target));
}

QCoro::Task<QString> NativeApp::copyFileNew(QString source, QString target) {
    return folder_copy::copyWithFallback(std::move(source), std::move(target));
}

QCoro::Task<bool> NativeApp::_copyWithTarnel(QString source, QString target) {
    return folder_copy::copyByHand(std::move(source), std::move(target));
}

QCoro::Task<QString> NativeApp::stopCopy() { co_return folder_copy::stop(); }

QCoro::Task<int> NativeApp::deleteFile(QString path) {
    return folder_copy::removeTree(std::move(path));
}
