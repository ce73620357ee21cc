#pragma once

#include "network/http_client_utils.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

// The computer's public IP address: remembered in memory and in the preference
// `local_ip`, asked of six public echo services only when neither holds one.
class NetworkHelper {
public:
    NetworkHelper() = delete;

    // The address, or "Unknown"; never fails. `forceRefresh` skips only the memory.
    static QCoro::Task<QString> getUserIP(bool forceRefresh = false);
    // Forgets the address in memory and in `local_ip`.
    static QCoro::Task<> clearCachedIP();
    // A client of its own for the lookups.
    static std::unique_ptr<HttpClientUtils> getHttpClient();

    // How long one echo service may take (on the clock seam).
    static constexpr std::chrono::seconds kServiceLimit{5};
    // The paths and queries of the six services, in the order they are asked.
    static const QStringList& servicePaths();

    // The address in an echo service's answer, or an empty text.
    static QString extractIP(const QByteArray& body);

private:
    static QCoro::Task<QString> fetchIPFromNetwork();
    static void cacheIP(const QString& ip);
};
