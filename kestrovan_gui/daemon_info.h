#pragma once

// The daemon's host facts (cores, memory, free disk space): one `daemon_info` call at
// the first use, its answer kept for the rest of the run. A failed call stays the
// cell's error; nothing asks again.

#include "generated/protocol.h"
#include "providers.h"
#include "rpc_error.h"

#include <optional>

namespace kestrovan {

// Nothing while the call runs.
using DaemonInfoCell = Cell<std::optional<RpcResult<DaemonInfoReply>>, NeverEqual>;

DaemonInfoCell& daemonInfoProvider(ProviderContainer& container);

// The reply when it has arrived.
std::optional<DaemonInfoReply> daemonInfoReply(const DaemonInfoCell& cell);

}  // namespace kestrovan
