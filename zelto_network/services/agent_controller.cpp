/*
 * Keeps the node's records fresh and turns them into the online flag, the reminders, the upload
 * warning and the income figures. A refresh sends three requests at once, drops out if a newer one
 * has landed, writes the observables, then passes the state to the status and reminder methods
 * and, for a node online and running, starts the bandwidth check. Reminders and bandwidth checks
 * keep their own last times, so frequent refreshes do not repeat them. The chart figures are
 * worked out from the stored income list at each call.
 */
#include "services/agent_controller.h"

#include "common/clock.h"
#include "config/app_config.h"
#include "controllers/locale_controller.h"
#include "services/api_service.h"
#include "services/global_service.h"
#include "services/ui_port.h"
#include "utils/console.h"

#include <algorithm>
#include <numeric>

namespace {

// The start index is held at 0 or above, so a short list gives what it has: with `count` 7, ten
// entries give indexes 3 to 9, and four entries give 0 to 3.
QList<double> lastIncomeU(const QList<NodeIncomeDetail>& list, int count) {
    QList<double> values;
    for (qsizetype i = std::max<qsizetype>(0, list.size() - count); i < list.size(); ++i)
        values << list[i].incomeU;
    return values;
}

QString listText(const QList<double>& values) {
    QStringList parts;
    for (double v : values) parts << QString::number(v);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Whole seconds from `then` to now on the clock.
qint64 wholeSecondsSince(const QDateTime& then) { return then.secsTo(Clock::instance().now()); }

}  // namespace

AgentController::AgentController(GlobalService& global, QObject* parent)
    : QObject(parent), _global(global) {}

// The id is taken by value because the coroutine goes on after its caller has returned; a
// reference could dangle after the first co_await.
QCoro::Task<> AgentController::refreshData(QString agentId) {
    if (agentId.isEmpty()) co_return;
    // Each tick asks again without waiting for the last refresh, so replies can come out
    // of order: the newest refresh that answered wins, and an older one's reply that comes
    // after it changes nothing.
    const quint64 refresh = ++_refreshesAsked;
    // Tasks start running when made, so the three requests are in flight together.
    auto infoRequest = ApiService::fetchNodeInfo(agentId);
    auto dataRequest = ApiService::fetchNodeInfo2(agentId);
    auto incomeRequest = ApiService::fetchNodeIncomes(agentId);
    const Result<std::optional<NodeInfo>> info = co_await std::move(infoRequest);
    const Result<std::optional<NodeData>> data = co_await std::move(dataRequest);
    const Result<std::optional<NodeIncomeData>> incomes = co_await std::move(incomeRequest);
    // If refresh 4 has landed while 3 still waited, 3 finds 3 < 4 and leaves the newer records
    // alone.
    if (refresh < _refreshLanded) {
        printToConsole(QStringLiteral("Refresh data: an older reply, dropped"));
        co_return;
    }

    const auto failed = [](const QString& why) {
        printToConsole(QStringLiteral("Refresh data error: ") + why);
    };
    // A failed request of the three ends the refresh before anything is written.
    if (!info) co_return failed(info.error().message);
    if (!data) co_return failed(data.error().message);
    if (!incomes) co_return failed(incomes.error().message);
    // Set after the three failure checks, so a newer refresh that failed does not shut out an
    // older one whose good replies are still on their way.
    _refreshLanded = refresh;
    // An empty optional means the server answered with a code other than 200; the record known
    // before then stays.
    if (*info) nodeInfo = **info;
    if (*data) nodeData = **data;

    // The agent server's state comes first. Without it the status of the node record decides,
    // which may date from an earlier refresh, and no reminder is considered. With neither, the
    // refresh ends before incomes and bandwidth.
    if (*data) {
        setAgentStatus((*data)->node.state);
        setAgentStatusToast((*data)->node.serviceState);
    } else if (nodeInfo().has_value()) {
        setAgentStatus(nodeInfo()->status);
    } else {
        co_return failed(QStringLiteral("no node record known for ") + agentId);
    }

    // An empty list leaves the income figures as they were.
    if (*incomes && !(*incomes)->list.isEmpty()) applyIncomes((*incomes)->list);

    // Not awaited: the check runs on by itself. It stands after setAgentStatus so that the state
    // just received decides.
    if (_global.isAgentOnline() && _global.isAgentRunning()) getNodeBandwidths();
}

void AgentController::applyIncomes(const QList<NodeIncomeDetail>& list) {
    incomeList = list;
    const QList<double> lastWeek = lastIncomeU(list, kIncomeWindow);
    // The start value is 0.0, not 0, because accumulate sums in the type of its start value and an
    // int would cut off the fractions.
    const double sum = std::accumulate(lastWeek.begin(), lastWeek.end(), 0.0);
    last7DaysIncomeU = lastWeek;
    last7DaysIncomeUSum = sum;
    printToConsole(QStringLiteral("最近7天 income_u: ") + listText(lastWeek));
    printToConsole(QStringLiteral("最近7天 income_u 总和: ") + QString::number(sum));
}

// State 1 is online, 0 and 2 are offline; any other value leaves the flag unchanged.
void AgentController::setAgentStatus(qint64 state) {
    if (state == 1)
        _global.isAgentOnline = true;
    else if (state == 0 || state == 2)
        _global.isAgentOnline = false;
}

// Reminds at the start of a cycle and at each 5-minute mark in it that a refresh falls into. First
// shown at 10:00, it can return at 10:05, 10:10 and so on to 10:55; at 11:00 a new cycle begins.
void AgentController::setAgentStatusToast(qint64 serviceState) {
    if (!_global.isAgentRunning()) return;
    if (std::find(std::begin(kReminderStates), std::end(kReminderStates), serviceState) ==
        std::end(kReminderStates))
        return;
    const QDateTime now = Clock::instance().now();
    // The empty check comes first, as it guards the dereference on the first reminder.
    if (!_lastReminderTime || wholeSecondsSince(*_lastReminderTime) / 60 >= kReminderCycleMinutes) {
        _lastReminderTime = now;
        _lastReminderMark = 0;
        showDialog();
        return;
    }
    // Once per mark: the refreshes of that minute would bring a closed reminder back.
    const qint64 minutes = wholeSecondsSince(*_lastReminderTime) / 60;
    // At 5 min 20 s `minutes` is 5 and the dialog shows; at 5 min 50 s it is still 5, equal to the
    // mark, so nothing happens.
    if (minutes != 0 && minutes % kReminderRepeatMinutes == 0 && minutes != _lastReminderMark) {
        _lastReminderMark = minutes;
        showDialog();
    }
}

// Runs on until the user answers, while the refresh that started it goes on. An answer other than
// these two opens nothing.
QCoro::Task<> AgentController::showDialog() {
    auto asking = askNodeServiceReminder();
    const UiPort::ReminderAnswer answer = co_await std::move(asking);
    if (answer == UiPort::ReminderAnswer::openNodePage)
        onOpenNodeRevenue();
    else if (answer == UiPort::ReminderAnswer::viewOpenRegions)
        onViewOpenRegions();
}

// A missing base address becomes an empty string here, so callers have one case to test for both
// no id and no address.
QString AgentController::nodeRevenueUrl(const QString& agentId) {
    if (agentId.isEmpty()) return {};
    return ApiService::fetchNodeDetails(agentId).value_or(QString());
}

QString AgentController::participationGuideUrl(bool chinese) {
    return chinese ? AppConfig::t4WebUrlZH() : AppConfig::t4WebUrlEN();
}

void AgentController::onOpenNodeRevenue() {
    const QString address = nodeRevenueUrl(_global.agentId);
    if (address.isEmpty()) showNodeEmptyToast();
    openWebLink(address);
}

void AgentController::onViewOpenRegions() {
    openWebLink(participationGuideUrl(LocaleController::isChinese(_global.localeController())));
}

QCoro::Task<> AgentController::getNodeBandwidths() {
    if (_lastBandwidthCheck && wholeSecondsSince(*_lastBandwidthCheck) < kBandwidthCheckSeconds) {
        printToConsole(QStringLiteral("跳过执行，距离上次不足5分钟"));
        co_return;
    }
    // Set before the request, so refreshes that overlap it do not ask again.
    _lastBandwidthCheck = Clock::instance().now();
    // The time is already set at this point, so an empty id or a failed request also uses up the
    // check, and the next try comes five minutes later.
    const QString agentId = _global.agentId;
    printToConsole(QStringLiteral("agentId=") + agentId);
    if (agentId.isEmpty()) {
        printToConsole(QStringLiteral("agentId为空，跳过执行"));
        co_return;
    }
    const QString date = Clock::instance().now().date().toString(QStringLiteral("yyyy-MM-dd"));
    auto request = ApiService::nodeBandwidths(agentId, date);
    const Result<std::optional<BandwidthData>> reply = co_await std::move(request);
    if (!reply) {
        printToConsole(QStringLiteral("请求或处理异常：") + reply.error().message);
        co_return;
    }
    if (!*reply) {
        printToConsole(QStringLiteral("API返回空响应"));
        co_return;
    }
    const std::optional<BandwidthRecord> record = findCurrentBandwidthRecord((*reply)->list);
    if (!record) {
        printToConsole(QStringLiteral("当前时间不在记录范围内"));
        co_return;
    }
    // The field is kept as a raw JSON value, and get<double>() throws on text or null, so the type
    // is tested first.
    if (!record->bandwidthUpload.is_number()) {
        printToConsole(QStringLiteral("请求或处理异常：bandwidth_up_load is not a number"));
        co_return;
    }
    const double upload = record->bandwidthUpload.get<double>();
    const QString time = QDateTime::fromSecsSinceEpoch(record->createdAt)
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (upload < kLowUploadBandwidth) {
        showWarningToast(QStringLiteral("run_pcdn_net_tip"), QStringLiteral("gentleReminder"));
        printToConsole(QStringLiteral("当前时间 ") + time +
                       QStringLiteral(" 位于记录区间内，且上传带宽小于 10：") +
                       QString::number(upload));
    } else {
        printToConsole(QStringLiteral("当前时间 ") + time +
                       QStringLiteral(" 位于记录区间内，上传带宽为 ") + QString::number(upload) +
                       QStringLiteral("，不小于 10"));
    }
}

// Reads the first record's time alone and takes the rest to follow at 300-second steps without
// gaps. With the first at 1000 and four records, 1650 gives slot 650 / 300 = 2, and 2500 gives
// slot 5, past the end, so the last record.
std::optional<BandwidthRecord> AgentController::findCurrentBandwidthRecord(
    const QList<BandwidthRecord>& list) {
    if (list.isEmpty()) return std::nullopt;
    const qint64 now = Clock::instance().now().toSecsSinceEpoch();
    const qint64 first = list.first().createdAt;
    if (now < first) return std::nullopt;
    const qint64 slot = (now - first) / kBandwidthSlotSeconds;
    return slot < list.size() - 1 ? list[slot] : list.last();
}

// Adds `income`, where calculateLast7DaysIncomeSum adds `incomeU`; the two sums are not
// interchangeable.
double AgentController::last7DaysIncomeSum() const {
    const QList<NodeIncomeDetail>& list = incomeList();
    double sum = 0;
    for (qsizetype i = std::max<qsizetype>(0, list.size() - kIncomeWindow); i < list.size(); ++i)
        sum += list[i].income;
    return sum;
}

double AgentController::calculateLast7DaysIncomeSum() const {
    const QList<double> values = lastIncomeU(incomeList(), kIncomeWindow);
    return std::accumulate(values.begin(), values.end(), 0.0);
}

// Looks at the whole list, not the last 7 entries, and adds a tenth as headroom: a largest value
// of 20 gives 22. A list of zeros gives 15 * 1.1 = 16.5, an empty one 15.
double AgentController::getMaxIncome() const {
    const QList<NodeIncomeDetail>& list = incomeList();
    if (list.isEmpty()) return calculateDynamicMax();
    const double largest =
        std::max_element(list.begin(), list.end(), [](const auto& a, const auto& b) {
            return a.incomeU < b.incomeU;
        })->incomeU;
    return largest > 0 ? largest * 1.1 : calculateDynamicMax() * 1.1;
}

// An empty or all-zero list has average 0 and gives 15, so the chart's upper bound does not fall
// to zero. The divisor stays 7 for shorter lists too.
double AgentController::calculateDynamicMax() const {
    const double average = calculateLast7DaysIncomeSum() / kIncomeWindow;
    return average != 0 ? average * 3 : 15;
}
