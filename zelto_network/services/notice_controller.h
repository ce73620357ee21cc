#pragma once

#include "models/notice_models.h"
#include "services/main_loop_ports.h"
#include "utils/observable.h"

#include <QDateTime>
#include <QList>
#include <QObject>

#include <chrono>
#include <optional>

// The notices the network publishes for the client, refreshed from the API at most every
// five minutes. The home page's bell and the notice list observe `notices`.
class NoticeController : public QObject, public NoticeControllerPort {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NoticeController)
public:
    static constexpr std::chrono::minutes kRefreshInterval{5};

    explicit NoticeController(QObject* parent = nullptr);
    ~NoticeController() override;

    // The registered controller (found by type under the main loop's port, built at this
    // first lookup when it was registered lazily); null when none is registered.
    static NoticeController* registered();

    // The notices of the last successful fetch, in the server's order.
    Observable<QList<NoticeItemBean>> notices;

    // Fetches when five whole minutes have passed since the last fetch began (or none
    // did). The time is taken before asking, so a call during a slow fetch returns at
    // once. A fetch that gets no reply keeps the list; a reply whose notices cannot be
    // read fails and keeps it too.
    QCoro::Task<Result<>> getNotice() override;
    void upDataNotices(QList<NoticeItemBean> list);

private:
    std::optional<QDateTime> _lastFetchTime;
};
