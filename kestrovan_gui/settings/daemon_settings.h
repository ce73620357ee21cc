#pragma once

// The daemon's settings ("local.driver", "local.<name>.cpus", ...) as cells, one per
// key, read with `GrpcClient.get` and written with `GrpcClient.set`. A cell reads
// again whenever the daemon's availability changes; while the daemon is away it keeps
// its last value, or stays loading when it never had one. A failed write shows the new
// value until the daemon's value is read back 100 ms later.

#include "common/clock.h"
#include "common/task_owner.h"
#include "providers.h"
#include "rpc_error.h"
#include "settings/setting_value.h"

#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace kestrovan {

inline constexpr std::chrono::milliseconds kSettingRevertDelay{100};

class DaemonSettingCell : public Cell<SettingValue> {
public:
    DaemonSettingCell(ProviderContainer& container, QString key);
    ~DaemonSettingCell() override;
    Q_DISABLE_COPY_MOVE(DaemonSettingCell)

    const QString& key() const { return m_key; }
    // Shows `value` at once and sends it; on failure the daemon's value comes back
    // after kSettingRevertDelay and the error is the result.
    QCoro::Task<RpcResult<>> write(QString value);

private:
    void recompute();
    QCoro::Task<> read(int generation);

    ProviderContainer& m_container;
    QString m_key;
    int m_generation = 0;
    std::unique_ptr<ClockTimer> m_revert;
    // Last: going first, it ends the read's wait while the rest is still here.
    async::TaskOwner m_owner;
};

std::shared_ptr<DaemonSettingCell> daemonSettingProvider(ProviderContainer& container,
                                                         const QString& key);

// The virtualization driver, and the host network instances are bridged to.
inline const QString kDriverSetting = QStringLiteral("local.driver");
inline const QString kBridgedNetworkSetting = QStringLiteral("local.bridged-network");
// The daemon's passphrase, whose value the daemon log masks.
inline const QString kPassphraseSetting = QStringLiteral("local.passphrase");

// The instance resources that have a per-instance daemon setting, named as the last
// part of its key.
enum class VmResource { Cpus, Memory, Disk, Bridged };
QString resourceName(VmResource resource);
// "local.<name>.<resource>".
QString resourceKey(const QString& name, VmResource resource);

// An instance resource: answered from the launch placeholder while the instance is
// being launched (without asking the daemon), otherwise the daemon setting.
class VmResourceCell : public Cell<SettingValue> {
public:
    VmResourceCell(ProviderContainer& container, QString name, VmResource resource);
    ~VmResourceCell() override;
    Q_DISABLE_COPY_MOVE(VmResourceCell)

    // The daemon setting's write; completes when it does, with its error.
    QCoro::Task<RpcResult<>> write(QString value);

private:
    void follow();

    ProviderContainer& m_container;
    QString m_name;
    VmResource m_resource;
    std::shared_ptr<DaemonSettingCell> m_setting;
};

std::shared_ptr<VmResourceCell> vmResourceProvider(ProviderContainer& container,
                                                   const QString& name, VmResource resource);

}  // namespace kestrovan
