#pragma once

#include "common/result.h"
#include "utils/observable.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

class GlobalService;
class NoticeController;
class QWidget;

// The home page's own state: whose income the chart shows and whose revenue page the
// revenue link opens.
struct HomePageState {
    static constexpr int kStorage = 1;
    static constexpr int kPcdn = 2;

    Observable<int> nodeKind{kStorage};
};

// The home page's handlers: one-tap start and stop of each node, the start of both, the
// links to the task page, the revenue and rewards pages, and the PCDN hint's dismissal.
// Every status the page shows comes from `GlobalService`. Lives on the UI thread;
// registered by type with the page's first build.
class HomeController : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomeController)
public:
    explicit HomeController(GlobalService& global, QObject* parent = nullptr);

    HomePageState& state() { return _state; }
    GlobalService& globalService() const { return _global; }
    // The notices the bell shows; none when the client runs without them.
    NoticeController* noticeController() const { return _noticeController; }

    // The page's visible fraction: any part on screen lets the main loop fetch notices.
    void onVisibilityChanged(double visibleFraction);

    // Starts (under the busy overlay) or stops the storage node; a start while one is
    // under way is refused with a toast.
    QCoro::Task<> onHandlerStorage(QWidget* context, bool start);
    // Stops the PCDN node, or starts it: the proxy warning (unless turned off), the
    // operating-area check, the agent's work folder, then the environment-check dialog.
    QCoro::Task<> onHandlerPCDN(QWidget* context, bool start);
    // Starts both nodes automatically under one overlay; returns at once.
    void onEarningProgressButton(QWidget* context);

    // The running-tasks link: the shell's task page.
    void onChangeIndex();
    // Either node-kind button: the other kind.
    void onChangeStorageOrPcdn();
    // Opens the selected node's revenue page; a toast when the node has no id yet.
    QCoro::Task<> onOpenNodeRevenue(QWidget* context);
    // Opens the help page on node rewards in the UI language.
    void openNodeRewards();
    // The PCDN hint's close button: away for the rest of the day.
    void closeToday();

    // The storage node's revenue page for `nodeId`; empty for an empty id.
    static Result<QString> storageRevenueUrl(const QString& nodeId);
    // Opens a node's revenue page at `url`, as every link to one does; without an address
    // (the node has no id yet) the toast on `context` says so.
    static void openRevenuePage(QWidget* context, const QString& url);

private:
    GlobalService& _global;
    NoticeController* _noticeController;
    HomePageState _state;
};
