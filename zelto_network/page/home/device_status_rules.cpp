/*
 * Turns the two nodes' run states into names, flags and texts to show, through functions that hold
 * no state and touch no widget. The pill needs one node both running and online, while the count,
 * button and animation look at running alone. A single node that runs offline thus counts as 1 and
 * plays the start animation, yet leaves the pill off.
 */
#include "page/home/device_status_rules.h"

#include "l10n/translation.h"

namespace DeviceStatusRules {

// A stopped node keeps the empty text key and Tone::none. The spinner follows starting alone, so
// it can be set with or without a text.
TileLook tileLook(Node node, const NodeState& state) {
    TileLook look;
    const bool storage = node == Node::storage;
    if (storage)
        look.icon = state.running ? QStringLiteral("ic_zss_on") : QStringLiteral("ic_zss_off");
    else
        look.icon = state.running ? QStringLiteral("ic_pcdn_on") : QStringLiteral("ic_psdn_off");
    look.badgeOn = state.running;
    if (state.running && state.online) {
        look.textKey = QStringLiteral("node_status_succeed");
        look.tone = Tone::boldWhite;
    } else if (state.running) {
        look.textKey = storage ? QStringLiteral("node_status_reconnect")
                               : QStringLiteral("node_status_online");
        look.tone = storage ? Tone::accent : Tone::red;
    }
    look.spinner = state.starting;
    return look;
}

bool isDeviceRunning(const NodeState& storage, const NodeState& pcdn) {
    return (storage.running && storage.online) || (pcdn.running && pcdn.online);
}

QString runningCount(const NodeState& storage, const NodeState& pcdn) {
    const int running = (storage.running ? 1 : 0) + (pcdn.running ? 1 : 0);
    return running == 0 ? l10n::text(QStringLiteral("0")) : QString::number(running);
}

bool earningButtonTakesTaps(const NodeState& storage, const NodeState& pcdn) {
    return !storage.running && !pcdn.running;
}

QString earningButtonImage(const NodeState& storage, const NodeState& pcdn, bool chinese) {
    const QString state =
        earningButtonTakesTaps(storage, pcdn) ? QStringLiteral("off") : QStringLiteral("on");
    // With no node running and Chinese set, this gives ic_home_status_btn_off_ch.
    return QStringLiteral("ic_home_status_btn_%1_%2")
        .arg(state, chinese ? QStringLiteral("ch") : QStringLiteral("en"));
}

QString animationFile(const NodeState& storage, const NodeState& pcdn) {
    return storage.running || pcdn.running ? QStringLiteral("node_start")
                                           : QStringLiteral("node_stop");
}

}  // namespace DeviceStatusRules
