#include "platform/downloaded_programs.h"

#include "config/toml_config.h"
#include "platform/code_signature.h"
#include "utils/async.h"
#include "utils/file_logger.h"

#include <QFileInfo>

#include <filesystem>

namespace {

std::vector<std::string> utf8Names(const QStringList& names) {
    std::vector<std::string> out;
    for (const QString& name : names) out.push_back(name.toStdString());
    return out;
}

}  // namespace

DownloadedPrograms& DownloadedPrograms::instance() {
    static DownloadedPrograms notifier;
    return notifier;
}

QString DownloadedPrograms::settingKey(Kind kind) {
    switch (kind) {
        case Kind::installer:
            return QStringLiteral("Publishers.Installer");
        case Kind::agent:
            return QStringLiteral("Publishers.Agent");
        case Kind::controller:
            return QStringLiteral("Publishers.Controller");
        case Kind::psexec:
            return QStringLiteral("Publishers.PsExec");
    }
    return {};
}

QStringList DownloadedPrograms::expectedPublishers(Kind kind) {
    const Result<QStringList> configured = TomlConfig::getTexts(settingKey(kind));
    if (configured) return *configured;
    if (kind == Kind::psexec) return {QStringLiteral("Microsoft Corporation")};
    return {};
}

QCoro::Task<Result<>> DownloadedPrograms::admit(Kind kind, QString path) {
    const std::vector<std::string> expected = utf8Names(expectedPublishers(kind));
    // From UTF-16: a narrow path loses every letter outside the ANSI code page.
    const std::filesystem::path program(path.toStdU16String());
    auto checking = async::runInWorker(
        [program, expected] { return platform::admitDownloadedProgram(program, expected); });
    const platform::ProgramAdmission admission = co_await std::move(checking);
    const QString fileName = QFileInfo(path).fileName();
    for (const std::string& note : admission.notes) {
        FileLogger::log(QStringLiteral("program check: ") + path + QStringLiteral(": ") +
                        QString::fromStdString(note));
    }
    if (admission.admitted) co_return Result<>{};
    const QString why =
        fileName + QStringLiteral(" was not started: ") + QString::fromStdString(admission.error);
    FileLogger::log(QStringLiteral("program check: ") + path + QStringLiteral(": ") + why);
    DownloadedPrograms& notifier = instance();
    if (kind != Kind::installer && !notifier._announced.contains(path)) {
        notifier._announced.insert(path);
        emit notifier.refused(fileName);
    }
    co_return fail(why);
}
