#pragma once

#include <QWidget>

class EnvController;
class GlobalService;
class QVBoxLayout;

// The environment-check dialog's content: the header with its close cross, one row per
// step (state icon and line, title, badge, and for the current step its error box with the
// fix and retest buttons, or its progress bar) and, after a success, the closing line. It
// rebuilds whenever the check's state or the PCDN status changes.
class EnvironmentMonitoringWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMargin = 29;
    // The width inside the 450-pixel panel.
    static constexpr int kPanelContentWidth = 450 - 2 * kMargin;
    static constexpr int kRowHeight = 80;
    static constexpr int kFailedRowHeight = 145;

    EnvironmentMonitoringWidget(EnvController& controller, GlobalService& global,
                                QWidget* parent = nullptr);

    // The block's height for `stepCount` steps: 360 for 3, 510 for 5, else 600.
    static int blockHeight(int stepCount);

private:
    void rebuild();

    EnvController& _controller;
    GlobalService& _global;
    QVBoxLayout* _layout;
};
