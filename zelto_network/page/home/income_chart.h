#pragma once

#include <QList>
#include <QWidget>

class AgentController;
class HomeController;
class IncomeCard;
class MinerController;
class MyLineChart;
class QLabel;
class QPushButton;

// The home page's right part: the node-rewards note, the revenue link with the two
// node-kind buttons, the three income cards of the selected kind and the 14-day trend
// of both kinds.
class IncomeChart : public QWidget {
    Q_OBJECT
public:
    IncomeChart(HomeController& home, MinerController& miner, AgentController& agent,
                QWidget* parent = nullptr);

    QWidget* rewardsLink() const { return _rewardsLink; }
    QWidget* revenueRow() const { return _revenueRow; }
    QPushButton* storageButton() const { return _storageButton; }
    QPushButton* pcdnButton() const { return _pcdnButton; }
    const QList<IncomeCard*>& cards() const { return _cards; }
    MyLineChart* lineChart() const { return _chart; }

private:
    QWidget* makeNote();
    QWidget* makeKindRow();
    QWidget* makeCards();
    QWidget* makeTrendTitle();
    QWidget* makeTrend();
    void refreshKind();
    void refreshCards();
    void retranslate();

    HomeController& _home;
    MinerController& _miner;
    AgentController& _agent;
    QWidget* _rewardsLink = nullptr;
    QLabel* _noteTitle = nullptr;
    QLabel* _more = nullptr;
    QList<QLabel*> _noteLines;
    QWidget* _revenueRow = nullptr;
    QLabel* _revenueText = nullptr;
    QPushButton* _storageButton = nullptr;
    QPushButton* _pcdnButton = nullptr;
    QList<IncomeCard*> _cards;
    QLabel* _trendTitle = nullptr;
    MyLineChart* _chart = nullptr;
};
