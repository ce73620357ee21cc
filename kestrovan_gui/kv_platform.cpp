/*
 * Supplies the values that depend on the desktop and switches starting at login on or off. The
 * login state is held in the presence of one file: changing it writes or removes that file, and
 * the state the cell publishes comes from looking at the disk again. The provider asks the single
 * platform object for the cell, and that object finds the path of the entry.
 */
#include "kv_platform.h"

#include "platform/native_library.h"
#include "platform/startup_entry.h"

#include <QFile>
#include <QFileInfo>

namespace kestrovan {

AutostartCell::AutostartCell(QString entryPath) : m_entryPath(std::move(entryPath)) { reread(); }

void AutostartCell::reread() {
    // Qualified because set(bool) hides the base class's setter. An empty path gives "not enabled"
    // without a look at the disk.
    Cell::set(AutostartState{false, !m_entryPath.isEmpty() && QFileInfo::exists(m_entryPath)});
}

Result<> AutostartCell::set(bool enabled) {
    Result<> outcome;
    if (m_entryPath.isEmpty()) {
        outcome = fail(QStringLiteral("The desktop names no folder for programs started at login"));
    } else if (enabled) {
        const std::filesystem::path target = platform::runningExecutable();
        const std::string error = platform::writeStartupEntry(target, m_entryPath.toStdU16String());
        if (!error.empty()) outcome = fail(QString::fromLocal8Bit(error.c_str()));
    } else if (QFile::exists(m_entryPath) && !QFile::remove(m_entryPath)) {
        // Reached only when the file is there and will not go; switching off with no file present
        // counts as success.
        outcome = fail(QStringLiteral("Cannot remove %1").arg(m_entryPath));
    }
    // Runs after a failure too, so the cell shows what is on disk and not what was asked for.
    reread();
    return outcome;
}

namespace {

class DesktopPlatform final : public KvPlatform {
public:
    std::optional<QString> homeDirectory() const override {
#ifdef _WIN32
        const char* variable = "USERPROFILE";
#else
        const char* variable = "HOME";
#endif
        // A variable that is set but empty still yields an empty string; only an unset one yields
        // nothing.
        if (!qEnvironmentVariableIsSet(variable)) return std::nullopt;
        return qEnvironmentVariable(variable);
    }

    QString ffiLibraryName() const override {
        return QString::fromLatin1(platform::supportLibraryFileName());
    }

    std::vector<std::pair<QString, QString>> drivers() const override {
        return {{QStringLiteral("hyperv"), QStringLiteral("Hyper-V")},
                {QStringLiteral("virtualbox"), QStringLiteral("VirtualBox")}};
    }

    QString altKeyLabel() const override { return QStringLiteral("Alt"); }
    QString metaKeyLabel() const override { return QStringLiteral("Win"); }

    std::unique_ptr<AutostartCell> autostartNotifier() const override {
        const std::filesystem::path entry = platform::startupEntryPath();
        // Without a startup folder the cell gets an empty path, which makes each later set() fail
        // with a message.
        return std::make_unique<AutostartCell>(
            entry.empty() ? QString() : QString::fromStdU16String(entry.u16string()));
    }
};

}  // namespace

const KvPlatform& kvPlatform() {
    static const DesktopPlatform platform;
    return platform;
}

std::shared_ptr<AutostartCell> autostartProvider(ProviderContainer& container) {
    return container.family<AutostartCell>(QStringLiteral("autostartProvider"), QString(),
                                           [] { return kvPlatform().autostartNotifier(); });
}

}  // namespace kestrovan
