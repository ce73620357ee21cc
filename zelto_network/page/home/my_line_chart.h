#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <optional>

class AgentController;
class ClockAnimation;
class MinerController;

// The 14-day income trend: the storage node's daily incomes (ZLT3, left axis) and the
// PCDN node's daily USDC incomes scaled onto the same height (right axis), painted as two
// lines with dots and a soft fill. Hovering a day marks its points and shows their
// values. A change of the figures moves the lines over 250 ms.
class MyLineChart : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLeftRoom = 40;
    static constexpr int kRightRoom = 40;
    static constexpr int kBottomRoom = 32;
    static constexpr int kTopRoom = 30;
    static constexpr int kTouchThreshold = 10;

    MyLineChart(MinerController& miner, AgentController& agent, QWidget* parent = nullptr);
    ~MyLineChart() override;

    // What the chart draws now.
    double primaryMax() const { return _primaryMax; }
    double pcdnMax() const { return _pcdnMax; }
    const QList<double>& storagePoints() const { return _storage; }
    const QList<double>& pcdnPoints() const { return _pcdn; }
    // The labels of each axis, bottom to top or left to right, with their heights.
    struct AxisLabel {
        double at;
        QString text;
    };
    QList<AxisLabel> leftLabels() const;
    QList<AxisLabel> rightLabels() const;
    QList<AxisLabel> bottomLabels() const;
    // The day under the pointer, if any, and the tooltip's lines for it.
    std::optional<int> touchedDay() const { return _touched; }
    QStringList tooltipLines() const;
    // The plot area inside the axis rooms.
    QRectF plotArea() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void rebuild();
    QPointF toScreen(double x, double y) const;
    QList<double> shown(const QList<double>& from, const QList<double>& to) const;
    void paintSeries(QPainter& painter, const QList<double>& values, const QColor& line) const;
    // The marks of a touched day: its vertical line and a dot on each point (on the PCDN
    // point only for the mark the PCDN line always shows).
    void paintTouch(QPainter& painter, int day, bool pcdnOnly) const;

    MinerController& _miner;
    AgentController& _agent;
    double _primaryMax = 4.4;
    double _pcdnMax = 0;
    QList<double> _storage;
    QList<double> _pcdn;
    QList<double> _storageFrom;
    QList<double> _pcdnFrom;
    QStringList _days;
    ClockAnimation* _move;
    std::optional<int> _touched;
};
