#pragma once

// The log of daemon exchanges: every request and reply in its logged form, with the
// daemon's secrets hidden.
//
//     INFO Sent GetRequest{key: local.driver}
//     INFO GetRequest{key: local.driver} received GetReply{value: hyperv}
//     INFO GetRequest{key: local.driver} is done
//     ERROR GetRequest{key: local.driver} received an error
//         FAILED_PRECONDITION: not now

#include "rpc_error.h"

#include <QString>

namespace google::protobuf {
class Message;
}

namespace kestrovan {

// The logged form of a message: its type name followed at once by its map text
// (`mapText`), with the daemon's secrets shown as "*hidden*": the value of a SetRequest
// and of a GetReply for "local.passphrase", and in every message, at any depth, each
// text field whose name holds "password", "passphrase" or "priv_key" (the SSH keys) and
// the cloud-init data. `request` is the request that a reply answers.
QString loggedForm(const google::protobuf::Message& message,
                   const google::protobuf::Message* request = nullptr);

// The log of one exchange, one request and its replies: the request once "Sent", each
// reply (a launch reply only when its progress is at 0, 100 or -1 percent), then the end
// or the error. Writes nothing for a method that is not logged.
class ExchangeLog {
public:
    ExchangeLog(const google::protobuf::Message& request, bool enabled);

    void sent() const;
    void reply(const google::protobuf::Message& reply) const;
    void done() const;
    void error(const RpcError& error) const;

private:
    bool m_enabled;
    bool m_hidesReplyValue;  // a GetRequest for the passphrase
    QString m_request;       // its logged form
};

}  // namespace kestrovan
