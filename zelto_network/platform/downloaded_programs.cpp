#include "platform/downloaded_programs.h"

#include "config/toml_config.h"
#include "platform/code_signature.h"
#include "utils/async.h"
#include "utils/file_logger.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>

namespace {

std::vector<std::string> utf8Names(const QStringList& names) {
    std::vector<std::string> out;
    for (const QString& name : names) out.push_back(name.toStdString());
    return out;
}

// From UTF-16: a narrow path loses every letter outside the ANSI code page.
std::filesystem::path nativePath(const QString& path) {
    return std::filesystem::path(QDir::cleanPath(path).toStdU16String());
}

// The plain-text log holds the notes of the flows that start these programs (the agent
// worker, the script runner, the updaters, the VM-name scan): a refusal joins them there
// with the full path, since the failure those flows pass on names only the file.
Failure refusal(const QString& path, const QString& why) {
    const QString text = QFileInfo(path).fileName() + QStringLiteral(" was not started: ") + why;
    FileLogger::log(QStringLiteral("program check: ") + path + QStringLiteral(": ") + text);
    return Failure{text};
}

struct Checked {
    platform::Held held;
    platform::ProgramAdmission admission;
};

}  // namespace

DownloadedPrograms& DownloadedPrograms::instance() {
    static DownloadedPrograms notifier;
    return notifier;
}

QString DownloadedPrograms::settingKey(Kind kind) {
    switch (kind) {
        case Kind::installer:
        case Kind::updater:
            return QStringLiteral("Publishers.Installer");
        case Kind::agent:
            return QStringLiteral("Publishers.Agent");
        case Kind::controller:
            return QStringLiteral("Publishers.Controller");
        case Kind::psexec:
            return QStringLiteral("Publishers.PsExec");
        case Kind::scanner:
            return QStringLiteral("Publishers.Scanner");
    }
    return {};
}

bool DownloadedPrograms::isConfigured(Kind kind) {
    return TomlConfig::getTexts(settingKey(kind)).has_value();
}

QStringList DownloadedPrograms::expectedPublishers(Kind kind) {
    const Result<QStringList> configured = TomlConfig::getTexts(settingKey(kind));
    if (configured) return *configured;
    if (kind == Kind::psexec) return {QStringLiteral("Microsoft Corporation")};
    return {};
}

QCoro::Task<Result<>> DownloadedPrograms::secureFolder(QString folder) {
    const std::filesystem::path native = nativePath(folder);
    auto restricting = async::runInWorker([native] { return platform::restrictFolder(native); });
    const std::string error = co_await std::move(restricting);
    if (!error.empty()) {
        co_return fail(folder + QStringLiteral(": ") + QString::fromStdString(error));
    }
    // A folder found in place may hold what a user's process put there (a DLL beside a
    // program, a file it kept the rights of): it goes; the agent's files come again with
    // its next download.
    auto checking =
        async::runInWorker([native] { return platform::removeUntrustedEntries(native); });
    const platform::Cleared cleared = co_await std::move(checking);
    // Noted in the plain-text log beside the start-up's and the updaters' notes, the flows
    // that secure these folders: a file gone from them is then accounted for.
    for (const std::string& path : cleared.removed)
        FileLogger::log(QStringLiteral("folder check: removed what others could change: ") +
                        QString::fromStdString(path));
    // What could not be checked may still be what a user's process put there.
    if (!cleared.error.empty())
        co_return fail(folder + QStringLiteral(": ") + QString::fromStdString(cleared.error));
    const QString why = instance().holdRoot(folder);
    if (!why.isEmpty()) co_return fail(folder + QStringLiteral(": ") + why);
    co_return Result<>{};
}

QString DownloadedPrograms::holdRoot(const QString& root) {
    const QString key = QDir::cleanPath(root);
    if (_folders.contains(key)) return {};
    platform::Held held = platform::holdFolder(nativePath(key));
    if (!held.error.empty()) return QString::fromStdString(held.error);
    _folders.emplace(key, std::move(held.hold));
    return {};
}

QCoro::Task<Result<DownloadedPrograms::Hold>> DownloadedPrograms::hold(QString program,
                                                                       QString root) {
    const QString rootRefusal = instance().holdRoot(root);
    if (!rootRefusal.isEmpty())
        co_return refusal(program, QStringLiteral("its folder is not trusted: ") + rootRefusal);
    const std::filesystem::path path = nativePath(program);
    const std::filesystem::path base = nativePath(root);
    auto holding = async::runInWorker([path, base] {
        return std::make_shared<platform::Held>(platform::holdProgram(path, base));
    });
    const std::shared_ptr<platform::Held> held = co_await std::move(holding);
    if (!held->error.empty()) co_return refusal(program, QString::fromStdString(held->error));
    co_return Hold(std::make_shared<const platform::NativeHold>(std::move(held->hold)));
}

QCoro::Task<Result<DownloadedPrograms::Hold>> DownloadedPrograms::admit(Kind kind, QString path,
                                                                        QString root) {
    const std::vector<std::string> expected = utf8Names(expectedPublishers(kind));
    const QString rootRefusal = instance().holdRoot(root);
    const std::filesystem::path program = nativePath(path);
    const std::filesystem::path base = nativePath(root);
    std::shared_ptr<Checked> checked = std::make_shared<Checked>();
    if (!rootRefusal.isEmpty()) {
        checked->admission.error = "its folder is not trusted: " + rootRefusal.toStdString();
    } else {
        auto checking = async::runInWorker([program, base, expected] {
            auto result = std::make_shared<Checked>();
            result->held = platform::holdProgram(program, base);
            if (result->held.error.empty()) {
                result->admission =
                    platform::admitDownloadedProgram(program, result->held.hold, expected);
            } else {
                result->admission.error = result->held.error;
            }
            return result;
        });
        checked = co_await std::move(checking);
    }
    const platform::ProgramAdmission& admission = checked->admission;
    // What the gate admitted on less than the full check (no publisher expected, revocation
    // unknown offline) goes to the plain-text log with the starting flow's notes, as a
    // refusal does.
    for (const std::string& note : admission.notes) {
        FileLogger::log(QStringLiteral("program check: ") + path + QStringLiteral(": ") +
                        QString::fromStdString(note));
    }
    if (admission.admitted)
        co_return Hold(std::make_shared<const platform::NativeHold>(std::move(checked->held.hold)));
    const Failure refused = refusal(path, QString::fromStdString(admission.error));
    DownloadedPrograms& notifier = instance();
    if (kind != Kind::installer && !notifier._announced.contains(path)) {
        notifier._announced.insert(path);
        emit notifier.refused(QFileInfo(path).fileName());
    }
    co_return refused;
}
