#pragma once

#include <QWidget>

class DeviceStatusSection;
class HomeController;
class IncomeChart;

// Page 0 of the window shell: the device status on the left and the income part beside
// it. Its first build registers the one `HomeController`; a later build uses it. Whether
// the page is on screen goes to the controller, so that notices are fetched only while
// it is. Its first painted frame logs the time since launch ("home page shown after N ms").
// Needs `GlobalService` in the registry; finds the income controllers by type.
class HomePage : public QWidget {
    Q_OBJECT
public:
    explicit HomePage(QWidget* parent = nullptr);

    HomeController& controller() const { return _controller; }
    DeviceStatusSection* deviceStatus() const { return _deviceStatus; }
    IncomeChart* incomeChart() const { return _incomeChart; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    static HomeController& registeredController();

    HomeController& _controller;
    DeviceStatusSection* _deviceStatus;
    IncomeChart* _incomeChart;
    bool _painted = false;
};
