#pragma once

// The images the catalogue shows, fetched from the daemon. The list arrives no sooner
// than a second after a fetch starts, so that the page's loading view does not
// flicker, and when the daemon answers if that takes longer. A fetch runs when the
// cell is made, on each change of the daemon's availability and on `refresh`. While
// the daemon is unavailable the list held before stays; with none, loading stays.

#include "catalogue/image_catalogue.h"
#include "common/task_owner.h"
#include "providers.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace kestrovan {

inline constexpr std::chrono::milliseconds kImagesMinimumWait{1000};

struct ImagesState {
    enum class Phase { Loading, Failed, Delivered };
    Phase phase = Phase::Loading;
    ImageInfos images;  // when delivered
    QString error;      // when failed: a gRPC error's message, any other error's text form
};

class ImagesCell : public Cell<ImagesState, NeverEqual> {
public:
    explicit ImagesCell(ProviderContainer& container);
    // Fetches again, showing the loading view meanwhile.
    void refresh();

private:
    QCoro::Task<> fetch(quint64 run);

    ProviderContainer& m_container;
    quint64 m_run = 0;
    std::optional<ImageInfos> m_held;
    // Last: going first, it ends the fetch's waits while the rest is still here.
    async::TaskOwner m_owner;
};

// Kept for the whole run once made.
ImagesCell& imagesProvider(ProviderContainer& container);

// The image the launch form is for: the last one chosen with a card's settings button,
// for the whole run (an empty image before the first).
using LaunchingImageCell = Cell<FindReply_ImageInfo, NeverEqual>;
LaunchingImageCell& launchingImageProvider(ProviderContainer& container);

}  // namespace kestrovan
