#pragma once

#include <qcoro/qcorotask.h>

#include <functional>

// Whether the computer has any network connection at all.
class NetworkChecker {
public:
    NetworkChecker() = delete;

    // True unless the platform reports no connection: the platform's reachability
    // when a backend reports one, else whether any non-loopback interface is up.
    static QCoro::Task<bool> hasInternetConnection();

    // Replaces the platform's report, e.g. for a machine whose connection is known;
    // an empty function restores it.
    using Probe = std::function<bool()>;
    static void setProbe(Probe probe);
};
