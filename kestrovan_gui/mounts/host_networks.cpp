/*
 * Each recompute() empties the list and, when the driver is known and the daemon available, starts
 * a read() whose reply fills it. The generation number ties a reply to the recompute() that asked
 * for it.
 */
#include "mounts/host_networks.h"

#include "grpc_client.h"
#include "vm_providers.h"

namespace kestrovan {

NetworksCell::NetworksCell(ProviderContainer& container)
    : m_container(container), m_driver(daemonSettingProvider(container, kDriverSetting)) {
    connect(m_driver.get(), &CellBase::changed, this, &NetworksCell::recompute);
    connect(&daemonAvailableProvider(m_container), &CellBase::changed, this,
            &NetworksCell::recompute);
    recompute();
}

void NetworksCell::recompute() {
    ++m_generation;
    set({});
    if (m_driver->get().hasText() && daemonAvailableProvider(m_container).get()) read(m_generation);
}

QCoro::Task<> NetworksCell::read(int generation) {
    auto call =
        m_owner.wait(grpcClientProvider(m_container).networks(), QStringLiteral("networks read"));
    const auto reply = co_await std::move(call);
    // A reply to generation 1 that arrives after a second recompute() is dropped, or it would show
    // the old driver's networks.
    if (!reply || generation != m_generation || !*reply) co_return;
    QStringList names;
    for (const NetInterface& network : **reply) {
        const QString name = QString::fromStdString(network.name());
        // A repeated name keeps its first place: a, b, a gives a, b.
        if (!names.contains(name)) names.append(name);
    }
    set(names);
}

std::shared_ptr<NetworksCell> networksProvider(ProviderContainer& container) {
    return container.family<NetworksCell>(QStringLiteral("networksProvider"), QString(), [&] {
        return std::make_unique<NetworksCell>(container);
    });
}

}  // namespace kestrovan
