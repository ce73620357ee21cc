#pragma once

#include "common/result.h"
#include "services/miner_revenue_records.h"
#include "utils/observable.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

class Logger;

// The storage node's incomes and account as the home page and the binding wizard show
// them. The income bridge hands over each revenue reply (`updateFromJSON`), lets today's
// income grow by a small increment per main-loop tick while the node is online
// (`updateIncome`) and clears values at a day change. The shown figures other than today's
// are never below today's. Lives on the UI thread; registered by type.
class MinerController : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MinerController)
public:
    static constexpr int kChartDays = 14;
    static constexpr int kMonthDays = 30;

    // Takes now as the reference of the 24-hour rule and fills the chart days.
    explicit MinerController(QObject* parent = nullptr);

    Observable<double> todayIncome{0};
    Observable<double> totalIncome{0};
    Observable<double> yesterdayIncome{0};
    Observable<double> monthIncome{0};
    Observable<double> weekIncome{0};
    QString epochToken = QStringLiteral("ZLT3");
    double incomeIncr = 0;  // added per tick while the node is online
    Observable<QString> account{QString()};
    Observable<QString> walletAddress{QString()};
    Observable<QString> userCode{QString()};
    QList<IncomeData> chartIncomes;  // the 14 days the chart draws
    Observable<QList<IncomeData>> chartIncomeList{QList<IncomeData>()};
    QList<IncomeData> monthIncomes;  // 30 days

    // The 14 days before today, oldest first, labelled "MM-dd", all zero.
    void initData();
    // Takes one revenue reply, {"code", "data"}; yields its "since" (0 when the reply has
    // a non-zero code or no data). Fails, changing nothing, when the reply has not the
    // record shapes.
    Result<qint64> updateFromJSON(const nlohmann::ordered_json& map);
    // One tick's increment.
    void updateIncome();
    void clearIncome() { _todayIncome = 0; }
    void clearIncomeIncr() { incomeIncr = 0; }

private:
    // True while fewer than 24 hours have passed since the reference; else the reference
    // becomes now.
    bool hasSameDay();
    void applyMonth(const QList<IncomeData>& received);

    double _todayIncome = 0;
    double _totalIncome = 0;
    double _yesterdayIncome = 0;
    double _monthIncome = 0;
    double _weekIncome = 0;
    QDateTime _lastDay;
    const Logger& _logger;
};
