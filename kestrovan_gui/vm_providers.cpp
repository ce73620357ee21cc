/*
 * Turns the polled instance list into a chain of shared cells and merges in placeholders for
 * instances still being launched. A new poll value first updates the deleted names and the
 * availability flag, then rebuilds the visible list, from which map, statuses and names follow in
 * turn. Accessors of polled data start the poll at first use; those that touch only the
 * placeholders do not. The per-name cells copy their entry out of a shared cell and follow its
 * changes.
 */
#include "vm_providers.h"

#include "ffi.h"
#include "info_poll.h"

#include <google/protobuf/util/message_differencer.h>

#include <algorithm>

namespace kestrovan {

namespace {

const QString kClientCell = QStringLiteral("grpcClientProvider");
const QString kVmCells = QStringLiteral("vmInfosProvider");
const QString kVmInfoFamily = QStringLiteral("vmInfoProvider");
const QString kIsLaunchingFamily = QStringLiteral("isLaunchingProvider");

const QString kUnavailableButAlive =
    QStringLiteral("failed to obtain exit status for remote process");

// The instance cells live together: they derive from one another in one direction,
// stream and placeholders → list → map → statuses → names.
class VmCells : public QObject {
public:
    explicit VmCells(ProviderContainer& container) : m_container(container) {
        connect(&stream, &CellBase::changed, this, &VmCells::streamChanged);
        connect(&launching, &CellBase::changed, this, &VmCells::recomputeList);
        connect(&list, &CellBase::changed, this, [this] {
            std::map<QString, DetailedInfoItem> byName;
            // emplace keeps the first item of a name, so a second one with the same name stays in
            // the list but does not reach the map.
            for (const DetailedInfoItem& item : list.get())
                byName.emplace(QString::fromStdString(item.name()), item);
            map.set(std::move(byName));
        });
        connect(&map, &CellBase::changed, this, [this] {
            std::map<QString, InstanceStatus_Status> byName;
            for (const auto& [name, item] : map.get()) byName.emplace(name, statusOf(item));
            // A poll that changes only memory figures ends here: the new statuses equal the old
            // ones, so names is not rebuilt. A change from STOPPED to RUNNING gets past this cell
            // but leaves the set of names equal.
            statuses.set(std::move(byName));
        });
        connect(&statuses, &CellBase::changed, this, [this] {
            std::set<QString> keys;
            for (const auto& entry : statuses.get()) keys.insert(entry.first);
            names.set(std::move(keys));
        });
    }

    void ensurePolling() {
        if (m_poll) return;
        // Asking for the client here builds it if none was handed in, so a call to
        // provideGrpcClient has to come before the first polled accessor.
        m_poll = std::make_unique<InfoPoll>(grpcClientProvider(m_container), stream);
        m_poll->start();
    }

    InfoStreamCell stream;
    LaunchingVmsCell launching;
    VmInfosCell list;
    VmInfoMapCell map;
    VmStatusesCell statuses;
    NameSetCell names;
    NameSetCell deleted;
    FlagCell available{true};

private:
    void streamChanged() {
        std::set<QString> gone;
        // No list yet counts as an empty one. value_or returns a copy, which the range-for keeps
        // alive for the whole loop.
        for (const DetailedInfoItem& item : stream.get().list.value_or(VmInfos{}))
            if (statusOf(item) == InstanceStatus::DELETED)
                gone.insert(QString::fromStdString(item.name()));
        // Both cells are set before the list is rebuilt, so code that runs on a list change
        // already reads this poll's deleted names and availability. The set is replaced, not added
        // to: a name leaves it once the list no longer reports it as DELETED.
        deleted.set(std::move(gone));
        available.set(daemonAvailable(stream.get()));
        recomputeList();
    }

    void recomputeList() {
        list.set(visibleVmInfos(stream.get().list.value_or(VmInfos{}), launching.get()));
    }

    ProviderContainer& m_container;
    // Declared after the cells, so it is destroyed before the stream it was given.
    std::unique_ptr<InfoPoll> m_poll;
};

// Gives the cells without starting the poll, which lets placeholders be read and changed with no
// daemon client made.
VmCells& cells(ProviderContainer& container) {
    return container.kept<VmCells>(kVmCells, [&] { return std::make_unique<VmCells>(container); });
}

VmCells& polledCells(ProviderContainer& container) {
    VmCells& result = cells(container);
    result.ensurePolling();
    return result;
}

}  // namespace

bool MessagesEqual::operator()(const VmInfos& a, const VmInfos& b) const {
    // The four-iterator form also compares lengths, so a longer list is never equal to its own
    // beginning. Order counts: [a, b] differs from [b, a].
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return google::protobuf::util::MessageDifferencer::Equals(x, y);
    });
}

GrpcClient& grpcClientProvider(ProviderContainer& container) {
    std::unique_ptr<GrpcClient>& client =
        container.held<std::unique_ptr<GrpcClient>>(kClientCell).value;
    if (!client) client = std::make_unique<GrpcClient>(ffiEndpointProvider(ffi::tarnelFfi()));
    return *client;
}

void provideGrpcClient(ProviderContainer& container, std::unique_ptr<GrpcClient> client) {
    std::unique_ptr<GrpcClient>& held =
        container.held<std::unique_ptr<GrpcClient>>(kClientCell).value;
    // The first client stays for good. One that comes later is not moved from and is destroyed
    // with the parameter, so references already given out by grpcClientProvider remain valid.
    if (!held) held = std::move(client);
}

InfoStreamCell& vmInfosStreamProvider(ProviderContainer& container) {
    return polledCells(container).stream;
}
VmInfosCell& vmInfosProvider(ProviderContainer& container) { return polledCells(container).list; }
VmInfoMapCell& vmInfosMapProvider(ProviderContainer& container) {
    return polledCells(container).map;
}
VmStatusesCell& vmStatusesProvider(ProviderContainer& container) {
    return polledCells(container).statuses;
}
NameSetCell& vmNamesProvider(ProviderContainer& container) { return polledCells(container).names; }
NameSetCell& deletedVmsProvider(ProviderContainer& container) {
    return polledCells(container).deleted;
}
FlagCell& daemonAvailableProvider(ProviderContainer& container) {
    return polledCells(container).available;
}
LaunchingVmsCell& launchingVmsProvider(ProviderContainer& container) {
    return cells(container).launching;
}

std::shared_ptr<VmInfoCell> vmInfoProvider(ProviderContainer& container, const QString& name) {
    VmInfoMapCell& map = vmInfosMapProvider(container);
    return container.family<VmInfoCell>(kVmInfoFamily, name, [&] {
        // Used for the first value and for each later one. When the instance leaves the map the
        // cell falls back to an empty item, so holders need not handle a missing instance
        // separately.
        auto pick = [&map, name] {
            const auto found = map.get().find(name);
            return found == map.get().end() ? DetailedInfoItem{} : found->second;
        };
        auto cell = std::make_unique<VmInfoCell>(pick());
        // The new cell is the connection's context, so Qt drops the connection when the cell is
        // destroyed and the raw pointer in the lambda is not used after that.
        QObject::connect(&map, &CellBase::changed, cell.get(),
                         [cell = cell.get(), pick] { cell->set(pick()); });
        return cell;
    });
}

const DetailedInfoItem* launchPlaceholderOf(const VmInfos& launching, const QString& name) {
    const std::string key = name.toStdString();
    const auto found =
        std::find_if(launching.begin(), launching.end(),
                     [&](const DetailedInfoItem& item) { return item.name() == key; });
    // Points into the caller's vector, so it is valid only until that vector is changed or
    // destroyed.
    return found == launching.end() ? nullptr : &*found;
}

std::shared_ptr<FlagCell> isLaunchingProvider(ProviderContainer& container, const QString& name) {
    LaunchingVmsCell& launching = launchingVmsProvider(container);
    return container.family<FlagCell>(kIsLaunchingFamily, name, [&] {
        auto pick = [&launching, name] {
            return launchPlaceholderOf(launching.get(), name) != nullptr;
        };
        auto cell = std::make_unique<FlagCell>(pick());
        QObject::connect(&launching, &CellBase::changed, cell.get(),
                         [cell = cell.get(), pick] { cell->set(pick()); });
        return cell;
    });
}

void addLaunchingVm(ProviderContainer& container, const LaunchRequest& request) {
    LaunchingVmsCell& launching = launchingVmsProvider(container);
    // A changed copy is set as a whole, which lets the cell compare it with the old list before it
    // notifies.
    VmInfos next = launching.get();
    next.push_back(launchPlaceholder(request));
    launching.set(std::move(next));
}

void removeLaunchingVm(ProviderContainer& container, const QString& name) {
    LaunchingVmsCell& launching = launchingVmsProvider(container);
    VmInfos next = launching.get();
    const std::string key = name.toStdString();
    // Removes every placeholder of that name. If there is none, the list set below equals the old
    // one and nobody is notified.
    std::erase_if(next, [&](const DetailedInfoItem& item) { return item.name() == key; });
    launching.set(std::move(next));
}

VmInfos visibleVmInfos(const VmInfos& polled, const VmInfos& placeholders) {
    VmInfos result;
    std::set<std::string> shown;
    for (const DetailedInfoItem& item : polled) {
        // Skipped before its name is recorded as shown, so a deleted instance does not hide a new
        // launch of the same name. With b running and a DELETED in the poll, and placeholders a
        // and b, the result is placeholder a followed by the polled b.
        if (statusOf(item) == InstanceStatus::DELETED) continue;
        shown.insert(item.name());
        result.push_back(item);
    }
    for (const DetailedInfoItem& item : placeholders)
        if (!shown.contains(item.name())) result.push_back(item);
    // By the names' UTF-16 code units.
    std::stable_sort(result.begin(), result.end(),
                     [](const DetailedInfoItem& a, const DetailedInfoItem& b) {
                         // Capitals therefore sort before small letters: "Zed" comes before
                         // "alpha".
                         return QString::fromStdString(a.name()) < QString::fromStdString(b.name());
                     });
    return result;
}

DetailedInfoItem launchPlaceholder(const LaunchRequest& request) {
    DetailedInfoItem item;
    item.set_name(request.instance_name());
    item.set_cpu_count(std::to_string(request.num_cores()));
    item.set_memory_total(request.mem_size());
    item.set_disk_total(request.disk_space());
    item.mutable_instance_info()->set_current_release(request.image());
    return item;
}

bool sameInfoError(const RpcError& a, const RpcError& b) {
    return a.isGrpc() && b.isGrpc() && a.code == b.code && a.message == b.message;
}

// No error counts as available, even before the first answer. With an error, only a gRPC one whose
// message contains the text above does; that text may stand anywhere in the message.
bool daemonAvailable(const InfoStreamValue& value) {
    if (!value.error) return true;
    return value.error->isGrpc() && value.error->message.contains(kUnavailableButAlive);
}

}  // namespace kestrovan
