#include "catalogue/images_provider.h"

#include "common/clock.h"
#include "uncaught_errors.h"
#include "vm_providers.h"

#include <QPointer>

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
    QPointer<CellBase> self(this);
    // The call runs during the wait; the list shows once both are over.
    auto find = grpcClientProvider(m_container).find();
    auto minimumWait = sleepFor(kImagesMinimumWait);
    co_await std::move(minimumWait);
    if (!self) co_return;
    RpcResult<FindReply> reply = co_await std::move(find);
    if (!self || run != m_run) co_return;
    if (!reply) {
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
