/*
 * Keeps the catalogue's image state, fetching anew when the cell is created, when the daemon's
 * availability changes and on request. Each fetch carries a run number, so an answer overtaken by
 * a later refresh is dropped. The last good list is held apart from the state and is shown again
 * while the daemon is unavailable.
 */
#include "catalogue/images_provider.h"

#include "uncaught_errors.h"
#include "vm_providers.h"

namespace kestrovan {

ImagesCell::ImagesCell(ProviderContainer& container) : m_container(container) {
    QObject::connect(&daemonAvailableProvider(container), &CellBase::changed, this,
                     [this] { refresh(); });
    refresh();
}

void ImagesCell::refresh() { startDetached(fetch(++m_run)); }

QCoro::Task<> ImagesCell::fetch(quint64 run) {
    if (!daemonAvailableProvider(m_container).get()) {
        set(m_held ? ImagesState{ImagesState::Phase::Delivered, *m_held, {}} : ImagesState{});
        co_return;
    }
    set(ImagesState{});
    // The call runs during the wait; the list shows once both are over.
    auto find = m_owner.wait(grpcClientProvider(m_container).find(), QStringLiteral("images find"));
    auto minimumWait = m_owner.sleep(kImagesMinimumWait);
    // Call and pause overlap, so the time taken is the longer of the two, not their sum.
    if (!co_await std::move(minimumWait)) co_return;
    const std::optional<RpcResult<FindReply>> found = co_await std::move(find);
    // Checked after the last wait, since a newer refresh may have raised m_run meanwhile; its
    // state must not be overwritten.
    if (!found || run != m_run) co_return;
    const RpcResult<FindReply>& reply = *found;
    if (!reply) {
        // m_held is left alone on failure, so an earlier list can still return.
        const RpcError& error = reply.error();
        set(ImagesState{
            ImagesState::Phase::Failed, {}, error.isGrpc() ? error.message : error.toString()});
        co_return;
    }
    m_held = sortImages(ImageInfos(reply->images_info().begin(), reply->images_info().end()));
    set(ImagesState{ImagesState::Phase::Delivered, *m_held, {}});
}

ImagesCell& imagesProvider(ProviderContainer& container) {
    return container.kept<ImagesCell>(QStringLiteral("imagesProvider"),
                                      [&] { return std::make_unique<ImagesCell>(container); });
}

LaunchingImageCell& launchingImageProvider(ProviderContainer& container) {
    return container.kept<LaunchingImageCell>(QStringLiteral("launchingImageProvider"), [] {
        return std::make_unique<LaunchingImageCell>();
    });
}

}  // namespace kestrovan
