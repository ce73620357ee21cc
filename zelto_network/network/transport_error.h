#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The kinds of failure the HTTP client reports for an exchange.
enum class TransportFailure {
    ConnectionTimeout,
    SendTimeout,
    ReceiveTimeout,
    BadCertificate,
    BadResponse,  // a status outside 200 to 299
    Cancelled,
    ConnectionError,
    Unknown,
};

struct TransportError {
    TransportFailure kind = TransportFailure::Unknown;
    QString text;               // the client's own description
    std::optional<int> status;  // the reply's status, when one arrived
    QByteArray body;            // the reply's body, when one arrived
};
