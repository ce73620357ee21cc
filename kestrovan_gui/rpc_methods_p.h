#pragma once

// The daemon's 15 methods as the client calls them: for each request type its reply
// type, its path, whether its replies go through the update check, whether its
// exchanges are logged, and which deadline bounds it. Private to the client.

#include "generated/protocol.h"

namespace kestrovan::detail {

enum class UpdateCheck { Off, On };
enum class Logging { Off, On };

enum class Deadline {
    Poll,   // the polling `info` call
    Quick,  // calls the daemon answers from what it knows
    Long,   // calls that wait for an instance, a download or a driver switch
    None,   // `launch`: ended by the daemon or by the caller's cancel
};

struct MethodTraits {
    const char* path;
    UpdateCheck updateCheck;
    Logging logging;
    Deadline deadline;
};

template <class Request>
struct Method;

#define KESTROVAN_METHOD(RequestType, ReplyType, name, updateCheck, logging, deadline)         \
    template <>                                                                                \
    struct Method<RequestType> {                                                               \
        using Reply = ReplyType;                                                               \
        static constexpr MethodTraits traits{"/kestrovan.Rpc/" name, UpdateCheck::updateCheck, \
                                             Logging::logging, Deadline::deadline};            \
    };

//               request            reply            method         update  logged  deadline
KESTROVAN_METHOD(LaunchRequest, LaunchReply, "launch", On, On, None)
KESTROVAN_METHOD(MountRequest, MountReply, "mount", Off, On, Long)
KESTROVAN_METHOD(UmountRequest, UmountReply, "umount", Off, On, Quick)
KESTROVAN_METHOD(InfoRequest, InfoReply, "info", On, Off, Poll)
KESTROVAN_METHOD(SSHInfoRequest, SSHInfoReply, "ssh_info", Off, On, Quick)
KESTROVAN_METHOD(StopRequest, StopReply, "stop", Off, On, Long)
KESTROVAN_METHOD(StartRequest, StartReply, "start", On, On, Long)
KESTROVAN_METHOD(SuspendRequest, SuspendReply, "suspend", Off, On, Long)
KESTROVAN_METHOD(DeleteRequest, DeleteReply, "delet", Off, On, Long)
KESTROVAN_METHOD(FindRequest, FindReply, "find", Off, On, Long)
KESTROVAN_METHOD(NetworksRequest, NetworksReply, "networks", On, On, Quick)
KESTROVAN_METHOD(VersionRequest, VersionReply, "version", On, On, Quick)
KESTROVAN_METHOD(GetRequest, GetReply, "get", Off, On, Quick)
KESTROVAN_METHOD(SetRequest, SetReply, "set", Off, On, Long)
KESTROVAN_METHOD(DaemonInfoRequest, DaemonInfoReply, "daemon_info", Off, On, Quick)

#undef KESTROVAN_METHOD

template <class Request>
using ReplyOf = typename Method<Request>::Reply;

}  // namespace kestrovan::detail
