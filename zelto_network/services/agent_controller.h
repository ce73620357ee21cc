#pragma once

#include "models/node_models.h"
#include "utils/observable.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class GlobalService;

// What the client knows of the PCDN (agent) node from the network's servers: its status
// record, its state on the agent server and its daily incomes, with the figures the income
// cards and chart draw. Each main-loop tick refreshes it once the agent id is known; the
// agent server's state drives `GlobalService::isAgentOnline`, some service states remind
// the user by a dialog, and a weak upload in the current 5-minute slot warns by a toast at
// most every 5 minutes. Lives on the UI thread; registered by type.
class AgentController : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AgentController)
public:
    // Service states in which the agent server wants the user to look at the node.
    static constexpr int kReminderStates[] = {5, 7, 12};
    static constexpr int kReminderCycleMinutes = 60;
    static constexpr int kReminderRepeatMinutes = 5;
    static constexpr int kBandwidthCheckSeconds = 300;
    static constexpr int kBandwidthSlotSeconds = 300;
    static constexpr double kLowUploadBandwidth = 10;
    static constexpr int kIncomeWindow = 7;

    explicit AgentController(GlobalService& global, QObject* parent = nullptr);

    Observable<std::optional<NodeData>> nodeData{std::nullopt};
    Observable<std::optional<NodeInfo>> nodeInfo{std::nullopt};
    Observable<QList<NodeIncomeDetail>> incomeList{QList<NodeIncomeDetail>()};
    Observable<QList<double>> last7DaysIncomeU{QList<double>()};
    Observable<double> last7DaysIncomeUSum{0};

    // One refresh of the three records, asked for in parallel; an empty id does nothing.
    // Never fails to its caller: a failure ends the refresh with a console line. Of
    // refreshes that overlap, the newest that answered wins: an older reply changes nothing.
    QCoro::Task<> refreshData(QString agentId);
    // The bandwidth check, at most once per 5 minutes.
    QCoro::Task<> getNodeBandwidths();
    // The record of the current 5-minute slot counted from the first record; the last
    // record past the list's end; none before the first or for an empty list.
    static std::optional<BandwidthRecord> findCurrentBandwidthRecord(
        const QList<BandwidthRecord>& list);

    // Sums over the last 7 entries of the income list ("income", "income_u").
    double last7DaysIncomeSum() const;
    double calculateLast7DaysIncomeSum() const;
    // The upper bound of the income chart.
    double getMaxIncome() const;

    // The PCDN node's revenue page for `agentId`, as every link to it opens it; empty for
    // an empty id or when no address is configured.
    static QString nodeRevenueUrl(const QString& agentId);
    // The agent node's participation guide, in Chinese or English.
    static QString participationGuideUrl(bool chinese);

private:
    void setAgentStatus(qint64 state);
    void setAgentStatusToast(qint64 serviceState);
    QCoro::Task<> showDialog();
    void onOpenNodeRevenue();
    void onViewOpenRegions();
    double calculateDynamicMax() const;
    void applyIncomes(const QList<NodeIncomeDetail>& list);

    GlobalService& _global;
    quint64 _refreshesAsked = 0;  // the number of the latest refresh begun
    quint64 _refreshLanded = 0;   // the number of the newest refresh whose replies landed
    std::optional<QDateTime> _lastReminderTime;
    qint64 _lastReminderMark = 0;  // the minute of the cycle last reminded at
    std::optional<QDateTime> _lastBandwidthCheck;
};
