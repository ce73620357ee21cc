/*
 * Starts one call when the container first builds the cell and stores the reply or the error there
 * for daemonInfoReply to read.
 */
#include "daemon_info.h"

#include "vm_providers.h"

#include <QPointer>

#include <QCoro/QCoroTask>

namespace kestrovan {

namespace {

QCoro::Task<> ask(GrpcClient& client, QPointer<DaemonInfoCell> cell) {
    auto call = client.daemonInfo();
    RpcResult<DaemonInfoReply> reply = co_await std::move(call);
    // The cell may be destroyed while the call runs; the QPointer is then null and the reply is
    // dropped.
    if (cell) cell->set(std::move(reply));
}

}  // namespace

DaemonInfoCell& daemonInfoProvider(ProviderContainer& container) {
    bool made = false;
    auto& cell = container.kept<DaemonInfoCell>(QStringLiteral("daemonInfoProvider"), [&] {
        made = true;
        return std::make_unique<DaemonInfoCell>();
    });
    if (made) ask(grpcClientProvider(container), &cell);
    return cell;
}

std::optional<DaemonInfoReply> daemonInfoReply(const DaemonInfoCell& cell) {
    if (!cell.get() || !cell.get()->has_value()) return std::nullopt;
    return **cell.get();
}

}  // namespace kestrovan
