#pragma once

// The VM manager's client settings ("client.primary-name") as cells, one per key,
// read and written through the native support library. The settings file is shared
// with every other client of the VM manager, so a cell watches it and reads again
// 250 ms after it changed, whoever changed it.

#include "common/clock.h"
#include "ffi.h"
#include "providers.h"
#include "settings/setting_value.h"

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QString>

#include <chrono>
#include <memory>

namespace kestrovan {

inline constexpr std::chrono::milliseconds kClientSettingReread{250};

class ClientSettingCell : public Cell<SettingValue> {
public:
    ClientSettingCell(ffi::TarnelFfi& library, QString key);
    ~ClientSettingCell() override;
    Q_DISABLE_COPY_MOVE(ClientSettingCell)

    // `setSetting`; the value itself follows through the file watch.
    ffi::Result<void> write(const QString& value);

private:
    struct FileStamp {
        bool exists = false;
        QDateTime modified;
        qint64 size = -1;
        bool operator==(const FileStamp&) const = default;
    };
    FileStamp stamp() const;
    void recompute();
    void watch();
    void fileEvent();

    ffi::TarnelFfi& m_library;
    QString m_key;
    QString m_file;
    FileStamp m_stamp;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    std::unique_ptr<ClockTimer> m_reread;
};

// The library the client settings go through: the GUI's one bridge unless start-up
// handed in another before the first use.
ffi::TarnelFfi& tarnelFfiProvider(ProviderContainer& container);
void provideTarnelFfi(ProviderContainer& container, ffi::TarnelFfi& library);

std::shared_ptr<ClientSettingCell> clientSettingProvider(ProviderContainer& container,
                                                         const QString& key);

// The primary instance's name: the instance whose page the hot key opens.
inline const QString kPrimaryNameSetting = QStringLiteral("client.primary-name");

}  // namespace kestrovan
