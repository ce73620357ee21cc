/*
 * Resolves a bare program name to the full paths it may run from, then has a worker look for live
 * processes started from them. A name that resolves to no path ends early with an empty result,
 * and no worker is started.
 */
#include "plugins/own_images.h"

#include "command/program_locations.h"
#include "platform/own_processes.h"
#include "utils/async.h"
#include "utils/file_helper.h"

#include <QDir>

namespace own_images {
namespace {

QString ownPathIn(const QString& folder, const QString& name) {
    return QDir::toNativeSeparators(QDir::cleanPath(folder + QLatin1Char('/') + name));
}

}  // namespace

QStringList pathsOf(const QString& image) {
    // The returned paths end in this lowered name, however the caller spelled it: "Agent.EXE"
    // gives a path ending in agent.exe.
    const QString name = image.toLower();
    const QString work = FileHelper::getAppSupportDir();
    if (name == QLatin1String("agent.exe") || name == QLatin1String("pellisk.exe"))
        return {ownPathIn(work, name)};
    // Whichever of the two folders the agent's update made the newer one.
    if (name == QLatin1String("controller.exe"))
        return {ownPathIn(work, QStringLiteral("A/") + name),
                ownPathIn(work, QStringLiteral("B/") + name)};
    if (name == QLatin1String("zelto_network.exe"))
        return {ownPathIn(FileHelper::getCurrentPath(), name)};
    if (name == QLatin1String("kestrovan.exe") || name == QLatin1String("kestrovand.exe")) {
        const QString program = program_locations::kestrovanProgram(name);
        // With no known program path, running() reports nothing running for this name.
        if (program.isEmpty()) return {};
        return {QDir::toNativeSeparators(QDir::cleanPath(QDir::fromNativeSeparators(program)))};
    }
    return {};
}

QCoro::Task<std::vector<std::uint32_t>> running(QString image) {
    std::vector<std::u16string> paths;
    for (const QString& path : pathsOf(image)) paths.push_back(path.toStdU16String());
    if (paths.empty()) co_return std::vector<std::uint32_t>{};
    // The worker holds its own copy of the list, independent of this coroutine's frame.
    auto finding = async::runInWorker([paths] { return platform::processesOfImages(paths); });
    co_return co_await std::move(finding);
}

}  // namespace own_images
