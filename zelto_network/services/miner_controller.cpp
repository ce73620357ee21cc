/*
 * Turns revenue replies into the figures and the chart that the screens observe, and lets today's
 * income grow between replies. The underscored amounts hold what was received or added up; the
 * observables show them, raised to at least today's income. `updateFromJSON` stores a reply's
 * parts, has `applyMonth` derive the week, month and yesterday sums, then publishes and returns
 * the position for the next pull. `updateIncome` adds the increment taken from the last reply.
 */
#include "services/miner_controller.h"

#include "common/clock.h"
#include "utils/logger_factory.h"
#include "utils/masking.h"

#include <QDate>

#include <algorithm>
#include <optional>

namespace {

constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

QString dayLabel(const QDateTime& day) { return day.toString(QStringLiteral("MM-dd")); }

// The product is 64-bit because `kDayMs` is: 30 days are 2,592,000,000 ms, more than an `int`
// holds.
QDateTime daysBeforeNow(int days) { return Clock::instance().now().addMSecs(-days * kDayMs); }

double sumOfLast(const QList<IncomeData>& days, qsizetype count) {
    double sum = 0;
    // With fewer days than `count` the start would be negative, as 3 - 7 = -4, so it is held at 0
    // and all the days are added.
    for (qsizetype i = std::max<qsizetype>(0, days.size() - count); i < days.size(); ++i)
        sum += days[i].y;
    return sum;
}

// A label "M.d" as that date in the current year (a day or month past its end runs on into
// the next, as date arithmetic does); none when it is not of that form.
std::optional<QDate> labelDate(const QString& label) {
    const QStringList parts = label.split(QLatin1Char('.'));
    if (parts.size() < 2) return std::nullopt;
    bool monthOk = false;
    bool dayOk = false;
    const int month = parts[0].toInt(&monthOk);
    const int day = parts[1].toInt(&dayOk);
    if (!monthOk || !dayOk) return std::nullopt;
    const int year = Clock::instance().now().date().year();
    // Counting from 1 January keeps odd labels valid: "2.30" goes to 1 February, then 29 days on,
    // which is 2 March when February has 28 days.
    return QDate(year, 1, 1).addMonths(month - 1).addDays(day - 1);
}

// Sorts the days by the date of their labels; leaves them as they are when any label is
// not a date.
void sortByDate(QList<IncomeData>& days) {
    // The dates are gathered in a separate list, so meeting a bad label halfway leaves `days`
    // untouched.
    QList<std::pair<QDate, IncomeData>> dated;
    for (const IncomeData& day : days) {
        const std::optional<QDate> date = labelDate(day.x);
        if (!date) return;
        dated.append({*date, day});
    }
    // Stable, so days with the same date keep the order in which they came.
    std::stable_sort(dated.begin(), dated.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (qsizetype i = 0; i < days.size(); ++i) days[i] = dated[i].second;
}

}  // namespace

MinerController::MinerController(QObject* parent)
    : QObject(parent),
      _lastDay(Clock::instance().now()),
      _logger(LoggerFactory::createLogger(LoggerName::t3)) {
    initData();
}

void MinerController::initData() {
    // Counts down to 1, so the empty chart runs from the oldest day to yesterday, without today.
    for (int n = kChartDays; n >= 1; --n)
        chartIncomes.append({dayLabel(daysBeforeNow(n)), 0, false});
}

Result<qint64> MinerController::updateFromJSON(const nlohmann::ordered_json& map) {
    // The reply of the income pull (`ApiService::nodeRevenue`), whose account carries the
    // storage binding code: masked by the HTTP client's rule for that reply.
    nlohmann::ordered_json shown = map;
    // Works on the copy `shown`; the values stored further down are read from the unmasked `map`.
    masking::maskExchange(u"/api/v2/device", masking::ExchangeSide::reply, shown);
    // By default `dump` throws on text that is not valid UTF-8; with `replace` a damaged reply can
    // still be logged.
    QString notes =
        QStringLiteral("jMap: ") + QString::fromStdString(shown.dump(
                                       -1, ' ', false, nlohmann::json::error_handler_t::replace));
    const Result<NodeInfoRsp> reply = NodeInfoRsp::read(map);
    if (!reply) return reply.error();
    // `notes` is captured by reference, so text added after this point is in the line when it is
    // written.
    const auto write = [this, &notes] { _logger.info(QStringLiteral("[IncomeData]：") + notes); };
    if (reply->code != 0) {
        // Returning 0 tells the bridge to keep its present `since`; a reply without data does the
        // same below.
        write();
        return 0;
    }
    notes +=
        QStringLiteral("data:") + (reply->data ? reply->data->toString() : QStringLiteral("null"));
    write();
    if (!reply->data) return 0;
    const RspData& data = *reply->data;

    bool changed = false;
    bool chartChanged = false;
    if (data.income) {
        _todayIncome = data.income->today;
        _totalIncome = data.income->total;
        changed = true;
    }
    // An empty token also differs from a known one: it publishes the figures again but does not
    // replace the stored token.
    if (data.epochInfo && data.epochInfo->token != epochToken) {
        if (!data.epochInfo->token.isEmpty()) epochToken = data.epochInfo->token;
        changed = chartChanged = true;
    }
    // The amount that `updateIncome` adds at one call. A reply without node information leaves the
    // earlier amount in force.
    if (data.nodeInfo) incomeIncr = data.nodeInfo->incr / 360;
    if (data.monthIncomes) {
        applyMonth(data.monthIncomes->incomeList);
        changed = chartChanged = true;
    }
    if (changed) {
        // Published after all parts are stored, since `applyMonth` renews three of these sums.
        // Today's income can run ahead of them: with a total of 12 and 12.5 today, the total shows
        // 12.5.
        todayIncome.set(_todayIncome);
        totalIncome.set(std::max(_totalIncome, _todayIncome));
        yesterdayIncome.set(std::max(_yesterdayIncome, _todayIncome));
        monthIncome.set(std::max(_monthIncome, _todayIncome));
        weekIncome.set(std::max(_weekIncome, _todayIncome));
    }
    if (chartChanged) chartIncomeList.set(chartIncomes);
    if (const auto& info = data.accountInfo;
        info && (info->account != account() || info->address != walletAddress() ||
                 info->code != userCode())) {
        walletAddress.set(info->address);
        account.set(info->account);
        userCode.set(info->code);
    }
    return data.since;
}

// The month list: fewer than 30 received days are preceded by the missing ones among the
// days before today, as zeros, oldest first.
void MinerController::applyMonth(const QList<IncomeData>& received) {
    monthIncomes = received;
    if (received.size() < kMonthDays) {
        QList<IncomeData> padded;
        // With 28 days received, `i` is 28 and 29, which gives the labels of two days ago and
        // yesterday. A label already received is skipped, so the list can stay shorter than 30.
        for (qsizetype i = received.size(); i < kMonthDays; ++i) {
            const QString label = dayLabel(daysBeforeNow(static_cast<int>(kMonthDays - i)));
            const bool present =
                std::any_of(received.begin(), received.end(),
                            [&label](const IncomeData& day) { return day.x == label; });
            if (!present) padded.append({label, 0, false});
        }
        padded.append(received);
        monthIncomes = padded;
    }
    chartIncomes = monthIncomes.mid(std::max<qsizetype>(0, monthIncomes.size() - kChartDays));
    _weekIncome = sumOfLast(monthIncomes, 7);
    _monthIncome = sumOfLast(monthIncomes, monthIncomes.size());
    // Of 14 chart days this takes index 12, the last but one; of 13 or fewer, the last. An empty
    // chart gives -1, and yesterday's income becomes 0.
    const qsizetype yesterday = chartIncomes.size() > 13 ? 12 : chartIncomes.size() - 1;
    _yesterdayIncome = yesterday >= 0 ? chartIncomes[yesterday].y : 0;
    // Sorted after yesterday's value is taken, because that index counts in the order before
    // sorting.
    sortByDate(chartIncomes);
}

void MinerController::updateIncome() {
    if (incomeIncr > 0) {
        // On a new day the increment is dropped along with the sum, so today's income stays at 0
        // until a reply brings a new increment.
        if (!hasSameDay()) {
            _todayIncome = 0;
            incomeIncr = 0;
        }
        _todayIncome += incomeIncr;
    }
    todayIncome.set(_todayIncome);
    // The other figures are raised to today's income but not lowered here; a later reply sets them
    // from the stored sums again.
    for (Observable<double>* shown : {&totalIncome, &yesterdayIncome, &monthIncome, &weekIncome}) {
        if (_todayIncome > shown->value()) shown->set(_todayIncome);
    }
}

bool MinerController::hasSameDay() {
    const QDateTime now = Clock::instance().now();
    // A day here is 24 hours from `_lastDay`, first the time of construction: from 15:00, a call
    // at 14:59 the next day is still the same day. Asking also moves the mark, so a new day is
    // reported once and the next call answers true.
    if (_lastDay.msecsTo(now) < kDayMs) return true;
    _lastDay = now;
    return false;
}
