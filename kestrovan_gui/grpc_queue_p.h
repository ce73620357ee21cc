#pragma once

// The completion queue that every call of the daemon client runs on: one queue of the
// GUI's own, drained by one thread that blocks until an operation completes. An idle
// client therefore costs no wake-up of its own (gRPC's callback API would run its calls
// on threads that wake several times a second to look for work). Private to the client.

#include <grpcpp/completion_queue.h>

namespace kestrovan::detail {

// What an operation started on the queue hands back as its tag: `complete` runs on the
// queue's thread with the operation's outcome (`ok` false: the call has failed or ended).
class QueueTag {
public:
    virtual void complete(bool ok) = 0;

protected:
    ~QueueTag() = default;
};

// The queue, with its thread (named so) started on first use; both live as long as the
// process.
inline constexpr char kCallQueueThreadName[] = "kv-grpc-calls";
grpc::CompletionQueue& callQueue();

}  // namespace kestrovan::detail
