/*
 * Answers whether the machine is connected, from a replaceable probe if one is set and otherwise
 * from the platform. Nothing is cached, so each call reads the current state.
 */
#include "network/network_checker.h"

#include <QNetworkInformation>
#include <QNetworkInterface>

namespace {

NetworkChecker::Probe& probe() {
    static NetworkChecker::Probe current;
    return current;
}

bool platformReport() {
    // The backend is loaded once, on the first call; its result is kept for later ones.
    static const bool backend =
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    if (backend && QNetworkInformation::instance()) {
        const auto reachability = QNetworkInformation::instance()->reachability();
        // Local or site reachability counts as connected too; Unknown falls through to the
        // interface scan below.
        if (reachability != QNetworkInformation::Reachability::Unknown)
            return reachability != QNetworkInformation::Reachability::Disconnected;
    }
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        const auto flags = iface.flags();
        if (flags.testFlag(QNetworkInterface::IsUp) &&
            flags.testFlag(QNetworkInterface::IsRunning) &&
            !flags.testFlag(QNetworkInterface::IsLoopBack) && !iface.addressEntries().isEmpty())
            return true;
    }
    return false;
}

}  // namespace

QCoro::Task<bool> NetworkChecker::hasInternetConnection() {
    // An empty std::function tests false, which is how setProbe({}) brings the platform's report
    // back.
    co_return probe() ? probe()() : platformReport();
}

void NetworkChecker::setProbe(Probe replacement) { probe() = std::move(replacement); }
