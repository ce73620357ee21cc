/*
 * Asks the server for the node's revenue and feeds the answer to the income controller, which
 * keeps and shows it. A request carries the `since` of the last good answer, so the two form a
 * chain from pull to pull. Failed requests and unreadable answers are logged and clear the
 * controller's increment, but count as handled for the caller. `_busy` keeps pulls from
 * overlapping, although a tick may start two.
 */
#include "services/miner_bridge.h"

#include "common/clock.h"
#include "config/daemon_config.h"
#include "services/api_service.h"
#include "services/global_service.h"
#include "services/miner_controller.h"
#include "utils/async.h"
#include "utils/logger_factory.h"

#include <nlohmann/json.hpp>

namespace {

void logMinerBridge(const QString& text) {
    static const Logger& logger = LoggerFactory::createLogger(LoggerName::t3);
    logger.info(QStringLiteral("[MinerBridge]:") + text);
}

// Clears the busy flag when the pull ends, on every path.
class BusyFlag {
public:
    explicit BusyFlag(bool& flag) : _flag(flag) { _flag = true; }
    ~BusyFlag() { _flag = false; }
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;

private:
    bool& _flag;
};

}  // namespace

MinerBridge::MinerBridge(MinerController& controller, GlobalService& global)
    : _currentDay(Clock::instance().now()), _controller(controller), _global(global) {}

QDateTime MinerBridge::ymd() { return QDateTime(Clock::instance().now().date(), QTime(0, 0)); }

void MinerBridge::activate() {
    startPull();
    onChangeCurrentDate();
    if (_global.isEdgeOnline()) _controller.updateIncome();
}

void MinerBridge::startPull() {
    // The bridge is passed as a parameter, not captured: parameters are copied into the
    // coroutine's frame, while the closure is gone when this statement ends.
    async::fireAndForget(
        [](MinerBridge* bridge) -> QCoro::Task<> {
            auto pulling = bridge->pullInfo();
            const Result<> pulled = co_await std::move(pulling);
            if (!pulled)
                async::reportFailure(QStringLiteral("MinerBridge.pullInfo"),
                                     pulled.error().message);
        }(this),
        QStringLiteral("MinerBridge.pullInfo"));
}

QCoro::Task<Result<>> MinerBridge::pullInfo() {
    const Result<DaemonConfig*> config = DaemonConfig::getInstance();
    if (!config) co_return config.error();
    const QString nodeId = (*config)->nodeId();
    const QString token = (*config)->token();
    const QString areaId = (*config)->areaId();
    if (nodeId.isEmpty() || _busy) co_return Result<>{};
    // Set after the last early return and before the first wait, so a second call made during the
    // request sees it and leaves.
    BusyFlag busy(_busy);

    const nlohmann::ordered_json body = {
        {"token", token.toStdString()},
        {"node_id", nodeId.toStdString()},
        {"keys", {"income", "month_incomes", "account", "epoch", "info"}},
        {"since", since},
        {"area_id", areaId.toStdString()},
    };
    auto sending = ApiService::nodeRevenue(QString::fromStdString(body.dump()));
    const Result<ApiResponse> sent = co_await std::move(sending);
    if (!sent) {
        logMinerBridge(QStringLiteral("get data err ") + sent.error().message);
        _controller.clearIncomeIncr();
        co_return Result<>{};
    }
    const ApiResponse& reply = *sent;
    if (!reply.ok()) {
        logMinerBridge(QStringLiteral("get data statusCode ") + QString::number(reply.code));
        _controller.clearIncomeIncr();
        co_return Result<>{};
    }
    // The controller reads a whole reply with its code, so the data is wrapped in one again; code
    // 0 is right here because `ok()` has already been checked.
    const Result<qint64> next = _controller.updateFromJSON({{"code", 0}, {"data", reply.data}});
    if (!next) {
        logMinerBridge(QStringLiteral("get data err ") + next.error().message);
        // Zero means the reply brought no new position, for example no data, so the old `since` is
        // sent again.
        _controller.clearIncomeIncr();
    } else if (*next != 0) {
        since = *next;
    }
    co_return Result<>{};
}

void MinerBridge::onChangeCurrentDate() {
    const QDateTime today = ymd();
    // `_currentDay` begins as the moment of construction, not midnight. Made at 15:00 on the 3rd,
    // it is later than that day's midnight, so the first change is seen at midnight of the 4th.
    if (today <= _currentDay) return;
    _currentDay = today;
    _controller.clearIncome();
    // Returns at once through `_busy` if the pull that `activate` started just before is still
    // waiting.
    startPull();
}
