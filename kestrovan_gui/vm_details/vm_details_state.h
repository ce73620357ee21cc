#pragma once

// Per-instance state of an instance page: which side it shows (the shell tabs or the
// details) and which section, if any, is being edited. Both are family members that
// live while a view of the page holds them.

#include "providers.h"
#include "vm_providers.h"

#include <QString>

#include <memory>
#include <optional>

namespace kestrovan {

enum class VmDetailsLocation { Shells, Details };
using LocationCell = Cell<VmDetailsLocation>;
// Starts at the shell tabs each time it is made.
std::shared_ptr<LocationCell> vmScreenLocationProvider(ProviderContainer& container,
                                                       const QString& name);

// `None` while no section is being edited.
enum class ActiveEditPage { None, Resources, Bridge, Mounts };

// Resets itself to none when the instance's status changes to anything but STOPPED
// while it holds Resources or Bridge (those sections edit only a stopped instance).
class ActiveEditPageCell : public Cell<ActiveEditPage> {
public:
    explicit ActiveEditPageCell(std::shared_ptr<VmInfoCell> info);

private:
    std::shared_ptr<VmInfoCell> m_info;
    InstanceStatus_Status m_status;
};
std::shared_ptr<ActiveEditPageCell> activeEditPageProvider(ProviderContainer& container,
                                                           const QString& name);

}  // namespace kestrovan
