/*
 * Turns a failed daemon call into a line of text, code name first and message after, where the
 * error's kind decides whether the numeric code is looked up or a fixed name is used.
 */
#include "rpc_error.h"

#include <grpcpp/support/status.h>

using namespace Qt::StringLiterals;

namespace kestrovan {

namespace {

QString grpcCodeName(int code) {
    switch (code) {
        case grpc::StatusCode::OK:
            return u"OK"_s;
        case grpc::StatusCode::CANCELLED:
            return u"CANCELLED"_s;
        case grpc::StatusCode::UNKNOWN:
            return u"UNKNOWN"_s;
        case grpc::StatusCode::INVALID_ARGUMENT:
            return u"INVALID_ARGUMENT"_s;
        case grpc::StatusCode::DEADLINE_EXCEEDED:
            return u"DEADLINE_EXCEEDED"_s;
        case grpc::StatusCode::NOT_FOUND:
            return u"NOT_FOUND"_s;
        case grpc::StatusCode::ALREADY_EXISTS:
            return u"ALREADY_EXISTS"_s;
        case grpc::StatusCode::PERMISSION_DENIED:
            return u"PERMISSION_DENIED"_s;
        case grpc::StatusCode::RESOURCE_EXHAUSTED:
            return u"RESOURCE_EXHAUSTED"_s;
        case grpc::StatusCode::FAILED_PRECONDITION:
            return u"FAILED_PRECONDITION"_s;
        case grpc::StatusCode::ABORTED:
            return u"ABORTED"_s;
        case grpc::StatusCode::OUT_OF_RANGE:
            return u"OUT_OF_RANGE"_s;
        case grpc::StatusCode::UNIMPLEMENTED:
            return u"UNIMPLEMENTED"_s;
        case grpc::StatusCode::INTERNAL:
            return u"INTERNAL"_s;
        case grpc::StatusCode::UNAVAILABLE:
            return u"UNAVAILABLE"_s;
        case grpc::StatusCode::DATA_LOSS:
            return u"DATA_LOSS"_s;
        case grpc::StatusCode::UNAUTHENTICATED:
            return u"UNAUTHENTICATED"_s;
        default:
            // The code is a plain int, so a number outside gRPC's list can arrive; 42 comes out as
            // CODE_42.
            return u"CODE_"_s + QString::number(code);
    }
}

}  // namespace

QString RpcError::codeName() const {
    switch (kind) {
        case Kind::Grpc:
        case Kind::MalformedReply:
            // A malformed reply carries a code as well: with INTERNAL, which is 13, it is named
            // like a status of that code.
            return grpcCodeName(code);
        case Kind::NoReply:
            return u"NO_REPLY"_s;
        case Kind::Channel:
            return u"CHANNEL"_s;
    }
    // Reached only when kind holds a value outside its enumeration; without a default label the
    // compiler can warn when a new kind has no case.
    return {};
}

QString RpcError::toString() const { return codeName() + u": "_s + message; }

}  // namespace kestrovan
