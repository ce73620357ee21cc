#pragma once

#include <QString>

// What the home page's device status shows for the run state, as plain values.
namespace DeviceStatusRules {

// One node kind's run state.
struct NodeState {
    bool running = false;
    bool online = false;
    bool starting = false;  // storage status 2, PCDN status 7
};

enum class Tone { none, boldWhite, accent, red };

enum class Node { storage, pcdn };

// One node tile.
struct TileLook {
    bool badgeOn = false;  // also: a badge tap stops the node
    QString textKey;       // empty: no status text
    Tone tone = Tone::none;
    bool spinner = false;  // in place of the text
    QString icon;          // picture name
    bool operator==(const TileLook&) const = default;
};
TileLook tileLook(Node node, const NodeState& state);

// The pill: running when either node is running and online.
bool isDeviceRunning(const NodeState& storage, const NodeState& pcdn);
// The counter's number: "2", "1" or the text of key "0".
QString runningCount(const NodeState& storage, const NodeState& pcdn);
// The earning-progress button's picture; it takes taps only while no node runs.
QString earningButtonImage(const NodeState& storage, const NodeState& pcdn, bool chinese);
bool earningButtonTakesTaps(const NodeState& storage, const NodeState& pcdn);
// The animation to play: the start animation while either node runs.
QString animationFile(const NodeState& storage, const NodeState& pcdn);

}  // namespace DeviceStatusRules
