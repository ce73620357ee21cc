#pragma once

#include "page/home/device_status_rules.h"
#include "page/home/rounded_panel.h"
#include "widgets/custom_tooltip.h"

#include <QWidget>

#include <functional>
#include <optional>

class LoadingWidget;
class QLabel;
class TapTarget;

// One node's tile, 192 × 104: the node icon top left, the status text (or a spinner
// while the node starts) top right, the node label bottom left and the status badge
// bottom right, the only part that takes taps. A tap asks to start the node while the
// badge is off, else to stop it.
class NodeTile : public RoundedPanel {
    Q_OBJECT
public:
    static constexpr int kWidth = 192;
    static constexpr int kHeight = 104;

    NodeTile(std::function<void(bool start)> onBadgeTap, QWidget* parent = nullptr);

    void showLook(const DeviceStatusRules::TileLook& look, const QString& label);
    // Puts the badge inside a hint bubble, or takes it out again (none): a badge without
    // a hint opens no bubble when the pointer passes over it.
    void setBadgeHint(std::optional<CustomTooltip::Options> hint);
    CustomTooltip* badgeHint() const { return _hint; }

    const DeviceStatusRules::TileLook& look() const { return _look; }
    QLabel* badge() const { return _badge; }
    QLabel* statusText() const { return _statusText; }
    QLabel* label() const { return _label; }
    LoadingWidget* spinner() const { return _spinner; }

private:
    std::function<void(bool)> _onBadgeTap;
    DeviceStatusRules::TileLook _look;
    QLabel* _icon;
    QLabel* _statusText;
    LoadingWidget* _spinner;
    QLabel* _label;
    QLabel* _badge;
    QWidget* _badgeSlot;
    CustomTooltip* _hint = nullptr;
};
