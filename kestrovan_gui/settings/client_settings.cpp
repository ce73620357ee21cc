#include "settings/client_settings.h"

#include <QDir>
#include <QFileInfo>

namespace kestrovan {

ClientSettingCell::ClientSettingCell(ffi::TarnelFfi& library, QString key)
    : m_library(library), m_key(std::move(key)), m_reread(Clock::instance().createTimer()) {
    // Asked once per cell; without a path the cell still reads, it only cannot watch.
    if (const ffi::Result<QString> file = m_library.settingsFile())
        m_file = QFileInfo(*file).absoluteFilePath();
    connect(m_reread.get(), &ClockTimer::timeout, this, &ClientSettingCell::recompute);
    recompute();
}

ClientSettingCell::~ClientSettingCell() = default;

ffi::Result<void> ClientSettingCell::write(const QString& value) {
    return m_library.setSetting(m_key, value);
}

ClientSettingCell::FileStamp ClientSettingCell::stamp() const {
    const QFileInfo info(m_file);
    if (!info.exists()) return {};
    return {true, info.lastModified(), info.size()};
}

void ClientSettingCell::recompute() {
    watch();
    const ffi::Result<QString> value = m_library.getSetting(m_key);
    set(value ? SettingValue::of(*value) : SettingValue::failed(value.error().text()));
}

void ClientSettingCell::watch() {
    m_watcher.reset();
    if (m_file.isEmpty()) return;
    const QString folder = QFileInfo(m_file).absolutePath();
    QDir().mkpath(folder);
    m_stamp = stamp();
    m_watcher = std::make_unique<QFileSystemWatcher>();
    m_watcher->addPath(folder);
    if (m_stamp.exists) m_watcher->addPath(m_file);
    // The folder reports every entry in it; only a change of the settings file counts.
    connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, this, [this] {
        if (stamp() != m_stamp) fileEvent();
    });
    connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, this, [this](const QString& path) {
        if (path == m_file) fileEvent();
    });
}

void ClientSettingCell::fileEvent() {
    // One event per watch; the next watch starts with the re-read. The watcher is
    // inside its own signal here, so it goes later.
    if (m_watcher) m_watcher.release()->deleteLater();
    m_reread->start(kClientSettingReread, false);
}

namespace {
ffi::TarnelFfi*& heldFfi(ProviderContainer& container) {
    return container.held<ffi::TarnelFfi*>(QStringLiteral("tarnelFfiProvider")).value;
}
}  // namespace

ffi::TarnelFfi& tarnelFfiProvider(ProviderContainer& container) {
    ffi::TarnelFfi*& library = heldFfi(container);
    if (library == nullptr) library = &ffi::tarnelFfi();
    return *library;
}

void provideTarnelFfi(ProviderContainer& container, ffi::TarnelFfi& library) {
    ffi::TarnelFfi*& held = heldFfi(container);
    if (held == nullptr) held = &library;
}

std::shared_ptr<ClientSettingCell> clientSettingProvider(ProviderContainer& container,
                                                         const QString& key) {
    return container.family<ClientSettingCell>(QStringLiteral("clientSettingProvider"), key, [&] {
        return std::make_unique<ClientSettingCell>(tarnelFfiProvider(container), key);
    });
}

}  // namespace kestrovan
