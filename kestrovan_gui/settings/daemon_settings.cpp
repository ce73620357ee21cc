/*
 * Keeps daemon settings, and the resources of one instance, as cells that fill themselves. A
 * setting cell reads its key when the daemon becomes available; a write shows the new value at
 * once and, if it fails, a timer leads to a fresh read. A generation counter shared by reads and
 * writes lets a late read be dropped. A resource cell shows the figures of the launch placeholder
 * while there is one, and otherwise mirrors the setting cell of its key.
 */
#include "settings/daemon_settings.h"

#include "grpc_client.h"
#include "vm_providers.h"

#include <algorithm>

namespace kestrovan {

DaemonSettingCell::DaemonSettingCell(ProviderContainer& container, QString key)
    : m_container(container), m_key(std::move(key)), m_revert(Clock::instance().createTimer()) {
    connect(&daemonAvailableProvider(m_container), &CellBase::changed, this,
            &DaemonSettingCell::recompute);
    connect(m_revert.get(), &ClockTimer::timeout, this, &DaemonSettingCell::recompute);
    recompute();
}

DaemonSettingCell::~DaemonSettingCell() = default;

void DaemonSettingCell::recompute() {
    // Only the latest read or write decides the value.
    ++m_generation;
    // While the daemon is unavailable the last value stays, but the generation has already moved
    // on, so a read still under way is dropped.
    if (daemonAvailableProvider(m_container).get()) read(m_generation);
}

QCoro::Task<> DaemonSettingCell::read(int generation) {
    auto call = m_owner.wait(grpcClientProvider(m_container).get(m_key),
                             QStringLiteral("setting read of ") + m_key);
    const std::optional<RpcResult<QString>> reply = co_await std::move(call);
    // The empty result is tested first, so no member is touched in that case. A read begun at
    // generation 3 that finds 4 after a write ends without setting anything.
    if (!reply || generation != m_generation) co_return;
    set(*reply ? SettingValue::of(**reply) : SettingValue::failed(reply->error().message));
}

QCoro::Task<RpcResult<>> DaemonSettingCell::write(QString value) {
    // The reply is the caller's, who gets it even when the cell has gone meanwhile; only
    // the revert is the cell's, and it needs to know whether the cell still lives.
    QPointer<DaemonSettingCell> self(this);
    // Without this step a read already under way could put the old value back over the one shown
    // next.
    ++m_generation;
    set(SettingValue::of(value));
    auto call = grpcClientProvider(m_container).set(m_key, value);
    auto reply = co_await std::move(call);
    if (reply) co_return {};
    // The caller gets the error at once, while the refused value stays on show until the timer
    // runs recompute.
    if (self) m_revert->start(kSettingRevertDelay, false);
    co_return Unexpected{reply.error()};
}

std::shared_ptr<DaemonSettingCell> daemonSettingProvider(ProviderContainer& container,
                                                         const QString& key) {
    // Callers with the same key share one cell while someone holds it, so a write through one
    // handle shows for the others.
    return container.family<DaemonSettingCell>(QStringLiteral("daemonSettingProvider"), key, [&] {
        return std::make_unique<DaemonSettingCell>(container, key);
    });
}

QString resourceName(VmResource resource) {
    switch (resource) {
        case VmResource::Cpus:
            return QStringLiteral("cpus");
        case VmResource::Memory:
            return QStringLiteral("memory");
        case VmResource::Disk:
            return QStringLiteral("disk");
        case VmResource::Bridged:
            return QStringLiteral("bridged");
    }
    return {};
}

// Memory of an instance named demo gives local.demo.memory.
QString resourceKey(const QString& name, VmResource resource) {
    return QStringLiteral("local.") + name + u'.' + resourceName(resource);
}

namespace {

// Returns a copy, so the result does not depend on the launching list staying as it is.
std::optional<DetailedInfoItem> placeholderOf(ProviderContainer& container, const QString& name) {
    const DetailedInfoItem* found =
        launchPlaceholderOf(launchingVmsProvider(container).get(), name);
    if (!found) return std::nullopt;
    return *found;
}

QString placeholderValue(const DetailedInfoItem& placeholder, VmResource resource) {
    switch (resource) {
        case VmResource::Cpus:
            return QString::fromStdString(placeholder.cpu_count());
        case VmResource::Memory:
            return QString::fromStdString(placeholder.memory_total());
        case VmResource::Disk:
            return QString::fromStdString(placeholder.disk_total());
        case VmResource::Bridged:
            return QStringLiteral("false");
    }
    return {};
}

}  // namespace

VmResourceCell::VmResourceCell(ProviderContainer& container, QString name, VmResource resource)
    : m_container(container), m_name(std::move(name)), m_resource(resource) {
    connect(&launchingVmsProvider(m_container), &CellBase::changed, this, &VmResourceCell::follow);
    follow();
}

VmResourceCell::~VmResourceCell() = default;

void VmResourceCell::follow() {
    if (const auto placeholder = placeholderOf(m_container, m_name)) {
        // Other holders may keep the setting cell alive. Still connected, it would call the lambda
        // below, which dereferences m_setting after the reset has made it null.
        if (m_setting) disconnect(m_setting.get(), nullptr, this, nullptr);
        m_setting.reset();
        set(SettingValue::of(placeholderValue(*placeholder, m_resource)));
        return;
    }
    // Already mirroring, as when the list changed for another instance; a second connection would
    // run the lambda twice per change.
    if (m_setting) return;
    m_setting = daemonSettingProvider(m_container, resourceKey(m_name, m_resource));
    // The connection tells only of later changes, so the value the cell has now is copied right
    // after it.
    connect(m_setting.get(), &CellBase::changed, this, [this] { set(m_setting->get()); });
    set(m_setting->get());
}

QCoro::Task<RpcResult<>> VmResourceCell::write(QString value) {
    // The setting cell is held until its write completes.
    std::shared_ptr<DaemonSettingCell> setting =
        daemonSettingProvider(m_container, resourceKey(m_name, m_resource));
    // Nothing of this cell is used once the write has started, so the cell may go before it
    // completes. During a launch the placeholder's figure stays on show, as m_setting is then
    // empty.
    auto job = setting->write(std::move(value));
    co_return co_await std::move(job);
}

std::shared_ptr<VmResourceCell> vmResourceProvider(ProviderContainer& container,
                                                   const QString& name, VmResource resource) {
    // The argument joins name and resource, as in demo.cpus, so each resource of an instance has
    // its own cell.
    return container.family<VmResourceCell>(
        QStringLiteral("vmResourceProvider"), name + u'.' + resourceName(resource),
        [&] { return std::make_unique<VmResourceCell>(container, name, resource); });
}

}  // namespace kestrovan
