/*
 * Makes the page's two cells on demand, one pair per instance name, and ties the edit cell to that
 * instance's info cell so that a change of status can close an open section.
 */
#include "vm_details/vm_details_state.h"

namespace kestrovan {

std::shared_ptr<LocationCell> vmScreenLocationProvider(ProviderContainer& container,
                                                       const QString& name) {
    return container.family<LocationCell>(QStringLiteral("vmScreenLocationProvider"), name, [] {
        return std::make_unique<LocationCell>(VmDetailsLocation::Shells);
    });
}

ActiveEditPageCell::ActiveEditPageCell(std::shared_ptr<VmInfoCell> info)
    : Cell(ActiveEditPage::None), m_info(std::move(info)), m_status(statusOf(m_info->get())) {
    QObject::connect(m_info.get(), &CellBase::changed, this, [this] {
        const InstanceStatus_Status status = statusOf(m_info->get());
        // Info cells notify on every poll, so only a status that differs from the last one seen
        // counts. A poll that finds the instance still running leaves the section as it is.
        const bool changed = status != m_status;
        m_status = status;
        if (!changed || status == InstanceStatus_Status_STOPPED) return;
        if (get() == ActiveEditPage::Resources || get() == ActiveEditPage::Bridge)
            set(ActiveEditPage::None);
    });
}

std::shared_ptr<ActiveEditPageCell> activeEditPageProvider(ProviderContainer& container,
                                                           const QString& name) {
    return container.family<ActiveEditPageCell>(
        QStringLiteral("activeEditPageProvider"), name,
        [&] { return std::make_unique<ActiveEditPageCell>(vmInfoProvider(container, name)); });
}

}  // namespace kestrovan
