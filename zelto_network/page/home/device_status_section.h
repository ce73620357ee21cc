#pragma once

#include "page/home/device_status_rules.h"

#include <QWidget>

class CustomTooltip;
class HomeController;
class NodeAnimationWidget;
class NodeTile;
class QLabel;
class TapTarget;

// The home page's left column, 395 wide: the status panel (the device status pill and
// the notification bell, the node animation, the earning-progress button, the
// device-information link), the running-tasks row and the two node tiles. Every part
// follows the run state it reads.
class DeviceStatusSection : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 395;

    explicit DeviceStatusSection(HomeController& controller, QWidget* parent = nullptr);

    QLabel* pill() const { return _pill; }
    bool isPillRunning() const { return _pillRunning; }
    QLabel* bell() const { return _bell; }
    bool isBellHighlighted() const { return _bellHighlighted; }
    NodeAnimationWidget* animation() const { return _animation; }
    QLabel* earningButton() const { return _earningButton; }
    QString earningButtonImage() const { return _earningImage; }
    bool earningButtonTakesTaps() const;
    QLabel* deviceInfoLink() const { return _deviceInfo; }
    QLabel* runningTasksLink() const { return _runningTasks; }
    QLabel* taskCounter() const { return _counter; }
    NodeTile* storageTile() const { return _storageTile; }
    NodeTile* pcdnTile() const { return _pcdnTile; }
    CustomTooltip* pcdnHint() const { return _pcdnHint; }

private:
    QWidget* makeStatusPanel();
    QWidget* makeTasksRow();
    QWidget* makeTiles();
    void refreshStatus();
    void refreshBell();
    void refreshHint();
    void retranslate();
    DeviceStatusRules::NodeState storageState() const;
    DeviceStatusRules::NodeState pcdnState() const;

    HomeController& _controller;
    QLabel* _pill = nullptr;
    bool _pillRunning = false;
    QLabel* _bell = nullptr;
    bool _bellHighlighted = false;
    NodeAnimationWidget* _animation = nullptr;
    QLabel* _earningButton = nullptr;
    TapTarget* _earningTap = nullptr;
    QString _earningImage;
    QLabel* _deviceInfo = nullptr;
    QLabel* _runningTasks = nullptr;
    QLabel* _runningTasksIcon = nullptr;
    QLabel* _counter = nullptr;
    NodeTile* _storageTile = nullptr;
    NodeTile* _pcdnTile = nullptr;
    CustomTooltip* _pcdnHint = nullptr;
};
