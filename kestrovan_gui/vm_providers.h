#pragma once

// The instance state every screen shares: the daemon client, the poll of the instance
// list and what derives from it, the launch placeholders and the daemon's availability.
// Each accessor gives the container's one cell of that name, made at its first use;
// the poll starts when a cell that derives from it is first used and never stops.

#include "generated/protocol.h"
#include "grpc_client.h"
#include "providers.h"
#include "rpc_error.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kestrovan {

using VmInfos = std::vector<DetailedInfoItem>;

// Lists of protocol messages compare by content.
struct MessagesEqual {
    bool operator()(const VmInfos& a, const VmInfos& b) const;
};

// The poll's value: no list while loading; after an error the last list stays beside it.
struct InfoStreamValue {
    std::optional<VmInfos> list;
    std::optional<RpcError> error;
    // The poll call this value answers, counted from 1.
    std::uint64_t call = 0;
};

// The poll's value, and the count of the calls begun so far: a list asked for after some
// moment can be told from one asked for before it.
class InfoStreamCell : public Cell<InfoStreamValue, NeverEqual> {
public:
    std::uint64_t callsBegun() const { return m_callsBegun; }
    // The number of the call that begins now.
    std::uint64_t beginCall() { return ++m_callsBegun; }

private:
    std::uint64_t m_callsBegun = 0;
};
using VmInfosCell = Cell<VmInfos, NeverEqual>;
using LaunchingVmsCell = Cell<VmInfos, MessagesEqual>;
using VmInfoMapCell = Cell<std::map<QString, DetailedInfoItem>, NeverEqual>;
using VmStatusesCell = Cell<std::map<QString, InstanceStatus_Status>>;
using NameSetCell = Cell<std::set<QString>>;
using FlagCell = Cell<bool>;
using VmInfoCell = Cell<DetailedInfoItem, NeverEqual>;

// The daemon client. Start-up may hand one in before the first use; otherwise it is
// built over the native support library (`ffiEndpointProvider`).
GrpcClient& grpcClientProvider(ProviderContainer& container);
void provideGrpcClient(ProviderContainer& container, std::unique_ptr<GrpcClient> client);

InfoStreamCell& vmInfosStreamProvider(ProviderContainer& container);
// Every poll; DELETED dropped, placeholders not yet polled appended, sorted by name.
VmInfosCell& vmInfosProvider(ProviderContainer& container);
VmInfoMapCell& vmInfosMapProvider(ProviderContainer& container);
// These notify only when a name or a status changed.
VmStatusesCell& vmStatusesProvider(ProviderContainer& container);
NameSetCell& vmNamesProvider(ProviderContainer& container);
NameSetCell& deletedVmsProvider(ProviderContainer& container);
FlagCell& daemonAvailableProvider(ProviderContainer& container);
// The polled item of that name, or an empty item; notifies on every poll.
std::shared_ptr<VmInfoCell> vmInfoProvider(ProviderContainer& container, const QString& name);

// The placeholders of instances being launched; notifies only on a real change.
LaunchingVmsCell& launchingVmsProvider(ProviderContainer& container);
std::shared_ptr<FlagCell> isLaunchingProvider(ProviderContainer& container, const QString& name);
// The placeholder of the instance `name` among `launching`, or null.
const DetailedInfoItem* launchPlaceholderOf(const VmInfos& launching, const QString& name);
void addLaunchingVm(ProviderContainer& container, const LaunchRequest& request);
void removeLaunchingVm(ProviderContainer& container, const QString& name);

// The pure rules, also used by the cells above.
VmInfos visibleVmInfos(const VmInfos& polled, const VmInfos& placeholders);
DetailedInfoItem launchPlaceholder(const LaunchRequest& request);
// Two gRPC errors are the same when code and message are; other errors never are.
bool sameInfoError(const RpcError& a, const RpcError& b);
bool daemonAvailable(const InfoStreamValue& value);

}  // namespace kestrovan
