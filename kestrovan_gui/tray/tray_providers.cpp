#include "tray/tray_providers.h"

#include "common/task_owner.h"
#include "uncaught_errors.h"
#include "vm_providers.h"

namespace kestrovan {

namespace {

TrayMenuData trayMenuData(ProviderContainer& container) {
    if (!daemonAvailableProvider(container).get()) return std::nullopt;
    return vmStatusesProvider(container).get();
}

// The version cell and what rebuilds it: every build starts at "loading..." and one
// version call; a build that a later one replaced keeps its answer to itself.
class DaemonVersion : public TextCell {
public:
    explicit DaemonVersion(ProviderContainer& container) : m_container(container) {
        connect(&daemonAvailableProvider(container), &CellBase::changed, this,
                &DaemonVersion::build);
        build();
    }

private:
    void build() {
        ++m_generation;
        set(kVersionLoading);
        if (daemonAvailableProvider(m_container).get()) startDetached(ask(m_generation));
    }

    QCoro::Task<> ask(int generation) {
        auto call = m_owner.wait(grpcClientProvider(m_container).version(),
                                 QStringLiteral("daemon version"));
        const std::optional<RpcResult<QString>> version = co_await std::move(call);
        if (!version || generation != m_generation) co_return;
        set(*version ? **version : kVersionFailed);
    }

    ProviderContainer& m_container;
    int m_generation = 0;
    // Last: going first, it ends the version call's wait while the rest is still here.
    async::TaskOwner m_owner;
};

}  // namespace

std::shared_ptr<TrayMenuDataCell> trayMenuDataProvider(ProviderContainer& container) {
    return container.family<TrayMenuDataCell>(
        QStringLiteral("trayMenuDataProvider"), QString(), [&container] {
            auto cell = std::make_unique<TrayMenuDataCell>(trayMenuData(container));
            auto recompute = [cell = cell.get(), &container] {
                cell->set(trayMenuData(container));
            };
            QObject::connect(&daemonAvailableProvider(container), &CellBase::changed, cell.get(),
                             recompute);
            QObject::connect(&vmStatusesProvider(container), &CellBase::changed, cell.get(),
                             recompute);
            return cell;
        });
}

TextCell& daemonVersionProvider(ProviderContainer& container) {
    return container.kept<DaemonVersion>(QStringLiteral("daemonVersionProvider"), [&container] {
        return std::make_unique<DaemonVersion>(container);
    });
}

}  // namespace kestrovan
