#include "plugins/virtualbox_plugin.h"

#include "command/command_runner.h"
#include "command/program_locations.h"
#include "command/text_decoding.h"
#include "common/clock.h"
#include "network/clock_deadline.h"
#include "platform/downloaded_programs.h"
#include "platform/machine_path.h"
#include "platform/program_hold.h"
#include "plugins/kestrovan_plugin.h"
#include "utils/async.h"
#include "utils/console.h"
#include "utils/file_helper.h"
#include "utils/log_buffer.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <filesystem>

using namespace std::chrono_literals;
using Status = ProcessOutcome::Status;

namespace {

const QString kPathUpdated = QStringLiteral("system PATH updated");
const QString kPathListed = QStringLiteral("path already exists in system PATH");

#ifndef _WIN32
// The value of `name` in the listing of `reg query`, as stored (not expanded).
std::optional<QString> registryValue(const QString& listing, const QString& name) {
    const QRegularExpression line(
        QStringLiteral("^\\s+") + QRegularExpression::escape(name) +
            QStringLiteral("\\s+REG_[A-Z_]+\\s{4}(.*)$"),
        QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = line.match(listing);
    if (!match.hasMatch()) return std::nullopt;
    QString value = match.captured(1);
    if (value.endsWith(QLatin1Char('\r'))) value.chop(1);
    return value;
}
#endif

}  // namespace

VirtualBoxPlugin& VirtualBoxPlugin::instance() {
    static VirtualBoxPlugin* plugin = new VirtualBoxPlugin();
    return *plugin;
}

QString VirtualBoxPlugin::installFolder() { return program_locations::virtualBoxFolder(); }

QCoro::Task<bool> VirtualBoxPlugin::isVirtualBoxInstalled() {
    CommandRequest registry =
        timedCommand(QStringLiteral("reg"),
                     {QStringLiteral("query"), QStringLiteral("HKLM\\SOFTWARE\\Oracle\\VirtualBox"),
                      QStringLiteral("/v"), QStringLiteral("InstallDir")},
                     5s);
    const ProcessOutcome found = co_await CommandRunner::run(registry);
    if (found.exitedWithZero()) co_return true;
    printToConsole(QStringLiteral("Registry check failed: ") +
                   (found.status == Status::TimedOut ? QStringLiteral("Registry query timed out")
                    : found.exited()
                        ? QStringLiteral("exit code ") + QString::number(found.exitCode)
                        : found.error));
    const CommandRequest version =
        timedCommand(program_locations::vboxManagePath(), {QStringLiteral("--version")}, 5s);
    const ProcessOutcome versionOutcome = co_await CommandRunner::run(version);
    co_return versionOutcome.exitedWithZero();
}

QCoro::Task<bool> VirtualBoxPlugin::updateSystemPath() {
    LogBuffer notes(QStringLiteral("[VirtualBox Plugin] : "));
    const QString folder = installFolder();
    // The stored value decides, never the client's own PATH: a write reaches only the
    // programs started after it, so the client would append the folder at every check.
#ifdef _WIN32
    // Through the registry API: the value as stored and written back as REG_EXPAND_SZ,
    // whatever letters its entries hold (a console tool's output would pass through the
    // OEM code page and mangle them).
    // Every program the system starts by a bare name may come from a folder on the machine
    // PATH: only a folder that only administrators can change goes there.
    const platform::Held trusted =
        platform::holdFolder(std::filesystem::path(folder.toStdU16String()));
    if (!trusted.error.empty()) {
        notes.add(QStringLiteral("system PATH not updated: ") + folder + QStringLiteral(": ") +
                  QString::fromStdString(trusted.error));
        co_return false;
    }
    // A registry write cannot be ended from outside: past the limit it finishes unwatched.
    auto appending = async::runInWorker(
        [folder] { return platform::appendToMachinePath(folder.toStdU16String()); });
    auto bounded = awaitWithin(std::move(appending), 5s);
    const std::optional<platform::MachinePathAppend> outcome = co_await std::move(bounded);
    if (!outcome) {
        notes.add(QStringLiteral("Failed to update system PATH: timed out"));
        co_return false;
    }
    if (!outcome->problem.empty()) {
        notes.add(QStringLiteral("Failed to update system PATH: ") +
                  QString::fromStdString(outcome->problem));
        co_return false;
    }
    notes.add(outcome->alreadyListed ? kPathListed : kPathUpdated);
    co_return true;
#else
    // Here the machine's registry is the `reg` tool's stand-in.
    const QString key = QLatin1String(kEnvironmentKey);
    const CommandRequest query = timedCommand(
        QStringLiteral("reg"),
        {QStringLiteral("query"), key, QStringLiteral("/v"), QStringLiteral("Path")}, 5s);
    const ProcessOutcome read = co_await CommandRunner::run(query);
    const std::optional<QString> stored =
        read.exitedWithZero()
            ? registryValue(decoding::consoleCodePage(read.standardOutput), QStringLiteral("Path"))
            : std::nullopt;
    // Without the stored value a write would drop the entries already there.
    if (!stored) {
        notes.add(QStringLiteral("Failed to read system PATH"));
        co_return false;
    }
    const std::optional<std::u16string> appended =
        platform::appendedPathList(stored->toStdU16String(), folder.toStdU16String());
    if (!appended) {
        notes.add(kPathListed);
        co_return true;
    }
    const QString value = QString::fromStdU16String(*appended);
    const CommandRequest write =
        timedCommand(QStringLiteral("reg"),
                     {QStringLiteral("add"), key, QStringLiteral("/v"), QStringLiteral("Path"),
                      QStringLiteral("/t"), QStringLiteral("REG_EXPAND_SZ"), QStringLiteral("/d"),
                      value, QStringLiteral("/f")},
                     5s);
    const ProcessOutcome written = co_await CommandRunner::run(write);
    if (written.exitedWithZero()) {
        notes.add(kPathUpdated);
        co_return true;
    }
    notes.add(written.status == Status::TimedOut
                  ? QStringLiteral("Failed to update system PATH: timed out")
                  : QStringLiteral("Failed to update system PATH: ") +
                        (written.exited()
                             ? decoding::consoleCodePage(written.standardError).trimmed()
                             : written.error));
    co_return false;
#endif
}

QCoro::Task<> VirtualBoxPlugin::installVirtualBox() {
    LogBuffer notes(QStringLiteral("[VirtualBox Plugin] : "));
    auto probing = isVirtualBoxInstalled();
    if (co_await std::move(probing)) {
        notes.add(QStringLiteral("VirtualBox is already installed. Skipping installation."));
        co_return;
    }
    const QString installer = QDir::toNativeSeparators(
        FileHelper::getCurrentPath() + QLatin1Char('/') + QLatin1String(kInstallerName));
    if (!QFileInfo(installer).isFile()) {
        notes.add(QStringLiteral("Installer not found at: ") + installer);
        co_return;
    }
    // Held from its check (inside the install folder, which only administrators change) until
    // it has ended, and started directly: the client runs elevated, so the installer does too.
    // No PowerShell between them, whose module path begins with the user's own folder.
    auto holding = DownloadedPrograms::hold(installer, FileHelper::getCurrentPath());
    const Result<DownloadedPrograms::Hold> held = co_await std::move(holding);
    if (!held) {
        notes.add(QStringLiteral("Installation error: ") + held.error().message);
        co_return;
    }
    const CommandRequest elevated = timedCommand(installer, {}, 600s);
    const ProcessOutcome outcome = co_await CommandRunner::run(elevated);
    if (outcome.status == Status::TimedOut)
        notes.add(QStringLiteral("Installation process timed out"));
    else if (outcome.status == Status::FailedToStart)
        notes.add(QStringLiteral("Installation error: ") + outcome.error);
    else  // the code decides nothing (the fix probes again); the record is not left empty
        notes.add(QStringLiteral("Installer ended, exit code ") +
                  QString::number(outcome.exitCode));
}

StepCheckSpec VirtualBoxPlugin::spec() const {
    StepCheckSpec spec;
    spec.index = 0;
    spec.probe = []() -> QCoro::Task<StepProbe> {
        auto probing = isVirtualBoxInstalled();
        const bool installed = co_await std::move(probing);
        // Only an installed VirtualBox's folder goes on the machine PATH.
        if (installed) {
            auto path = updateSystemPath();
            co_await std::move(path);
        }
        co_return StepProbe{
            installed,
            installed ? QStringLiteral("pcd_installed") : QStringLiteral("pcd_notInstalled"),
            QStringLiteral("pcd_virtualBoxNotFind")};
    };
    spec.fix = [](StepProbe) -> QCoro::Task<StepProbe> {
        auto installing = installVirtualBox();
        co_await std::move(installing);
        co_await sleepFor(2s);
        auto probing = isVirtualBoxInstalled();
        const bool installed = co_await std::move(probing);
        co_return StepProbe{
            installed,
            installed ? QStringLiteral("pcd_installed") : QStringLiteral("pcd_notInstalled"),
            QStringLiteral("pcd_virtualBoxNotFind2")};
    };
    // With VirtualBox and the VM manager both installed the computer must restart first;
    // otherwise the run goes on with the VM manager's step whatever VirtualBox's state (the
    // step itself keeps showing what the fix's probe found).
    spec.afterFirstFix = [](StepProbe fixed,
                            StepsWarp failed) -> QCoro::Task<std::optional<StepsWarp>> {
        auto asking = KestroVanPlugin::isKestroVanInstalled();
        const bool vmManager = co_await std::move(asking);
        if (fixed.passed && vmManager) co_return std::nullopt;
        StepsWarp passed = std::move(failed);
        passed.stepCurrent = 1;
        passed.status = true;
        co_return passed;
    };
    spec.fixLabel = QStringLiteral("pcd_installNow");
    spec.repeatFixLabel = QStringLiteral("pcd_reinstall");
    spec.retestKeepsActions = true;
    spec.retestDelay = 2s;
    return spec;
}

QCoro::Task<StepsWarp> VirtualBoxPlugin::checkInstalled(SharedSteps steps) {
    return step_check::run(*this, spec(), std::move(steps));
}
