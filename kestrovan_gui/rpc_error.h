#pragma once

// The failure of a daemon call, and the result type of every call: the suite's
// Expected with this error.

#include "common/result.h"

#include <QString>

namespace kestrovan {

struct RpcError {
    enum class Kind {
        Grpc,            // a gRPC status: transport failure or the daemon's error
        MalformedReply,  // a reply that could not be parsed (code INTERNAL)
        NoReply,         // a call whose reply is required ended without one (the null-value error)
        Channel,         // the channel could not be built (native library, address)
    };
    Kind kind = Kind::Grpc;
    int code = 2;  // grpc::StatusCode; UNKNOWN for the kinds without a status
    QString message;

    bool isGrpc() const { return kind == Kind::Grpc; }
    // The code's name ("UNAVAILABLE") for a status or a malformed reply, else
    // "NO_REPLY" or "CHANNEL".
    QString codeName() const;
    // "<code name>: <message>", as the log shows it.
    QString toString() const;
    bool operator==(const RpcError&) const = default;
};

template <class T = void>
using RpcResult = Expected<T, RpcError>;

}  // namespace kestrovan
