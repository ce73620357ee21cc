#pragma once

// The state the tray menu follows: the instance statuses while the daemon is there
// (nothing while it is not), and the daemon's version text, asked for each time the
// daemon becomes available.

#include "generated/protocol.h"
#include "providers.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace kestrovan {

using TrayMenuData = std::optional<std::map<QString, InstanceStatus_Status>>;
using TrayMenuDataCell = Cell<TrayMenuData>;

inline const QString kVersionLoading = QStringLiteral("loading...");
inline const QString kVersionFailed = QStringLiteral("failed to get version");

// Auto-disposed: it goes with its last handle.
std::shared_ptr<TrayMenuDataCell> trayMenuDataProvider(ProviderContainer& container);
// "loading..." until the daemon's answer, then its version or "failed to get version";
// asked again whenever the daemon's availability changes (and it is available).
TextCell& daemonVersionProvider(ProviderContainer& container);

}  // namespace kestrovan
