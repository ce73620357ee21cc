#pragma once

// A stand-in of the VM manager's daemon `kestrovand`, for tests and the
// demo: a gRPC server of `kestrovan.Rpc` over TLS that requires and verifies the
// client certificate, on loopback TCP (port 0: a chosen port, reported) and on a local
// (Unix-domain) socket. It serves all 15 methods on a state loaded from JSON (the form
// is told in README.md beside this file): instances with statuses and details,
// images, networks, daemon settings, mounts and SSH endpoints. start, stop, suspend,
// delet and launch change statuses over time (configurable, short durations in tests).
//
// It records every request, can attach an update announcement to the replies that can
// carry one, and can be told to fail a method with a status, to hang it, to answer
// late, to send several replies or a malformed one, to go down and to come back.
//
// Used in-process by the tests (this class) and as the `fake_kestrovand` program.

#include <grpcpp/support/status.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace google::protobuf {
class Message;
}

namespace kestrovan {
class UpdateInfo;
}

namespace kestrovan::fake {

struct FakeKestrovandOptions {
    // The state: JSON text (wins when given), or a file to load it from; neither: an
    // empty daemon (no instance, no image).
    std::string stateJson;
    std::string statePath;
    // Write the state back to `statePath` after every change.
    bool persistState = false;

    // TLS: the CA that client certificates must chain to, and the server's identity.
    std::string caCertificatePem;
    std::string serverCertificatePem;
    std::string serverPrivateKeyPem;

    // Loopback TCP; `port` 0 picks a free port on the first start and keeps it across
    // restarts.
    bool listenTcp = true;
    std::string host = "127.0.0.1";
    int port = 0;
    // A Unix-domain socket path; empty: none.
    std::string unixSocketPath;

    // Every request as one JSON line {"method", "request", "halfClosed", "client"};
    // empty: in memory only.
    std::string requestLogPath;

    // Overrides of the state's "timing" durations.
    std::optional<std::chrono::milliseconds> transitionTime;
    std::optional<std::chrono::milliseconds> launchStepTime;
};

// One request as the daemon received it.
struct RecordedRequest {
    std::string method;            // "launch", ..., "delet", "daemon_info"
    std::string json;              // its proto3 JSON form
    bool halfClosed = false;       // the client ended its request stream after this request
    std::string clientCommonName;  // the common name of the client certificate
    std::shared_ptr<const google::protobuf::Message> message;

    template <typename T>
    const T* as() const {
        return dynamic_cast<const T*>(message.get());
    }
};

// How a method misbehaves: fail with a status, hang until the caller gives up (its
// deadline or cancellation) or the daemon goes down, answer late, or end the call
// successfully without any reply. `times` < 0: for every call; otherwise for the next
// `times` calls.
struct Fault {
    enum class Kind { Fail, Hang, Delay, NoReply };
    Kind kind = Kind::Fail;
    grpc::StatusCode code = grpc::StatusCode::UNAVAILABLE;
    std::string message;
    std::chrono::milliseconds delay{0};
    int times = -1;
};

// How a method sends its replies, for every call until cleared: each reply `copies`
// times with a pause of `gap` after each; the reply with index `malformedAt` (counting
// every reply the call sends, from 0) as bytes that no reader can parse; and a pause of
// `holdEnd` before the call ends. The pauses end early when the caller gives up.
struct ReplyScript {
    int copies = 1;
    std::optional<int> malformedAt;
    std::chrono::milliseconds gap{0};
    std::chrono::milliseconds holdEnd{0};
};

class FakeKestrovand {
public:
    explicit FakeKestrovand(FakeKestrovandOptions options);
    ~FakeKestrovand();
    FakeKestrovand(const FakeKestrovand&) = delete;
    FakeKestrovand& operator=(const FakeKestrovand&) = delete;

    // Loads the state (first start only) and starts listening. False with a reason
    // when the state cannot be read or a port cannot be bound.
    bool start(std::string* error = nullptr);
    // Goes down: stops listening; calls in flight end (hanging ones are cancelled).
    void shutdown();
    bool isRunning() const;

    int port() const;
    // gRPC targets: "127.0.0.1:<port>" and "unix:<path>".
    std::string tcpTarget() const;
    std::string unixTarget() const;

    // Another server certificate from the next start on (a renewed or foreign daemon).
    void setServerCertificate(std::string certificatePem, std::string privateKeyPem);

    void failMethod(const std::string& method, grpc::StatusCode code, std::string message,
                    int times = -1);
    void hangMethod(const std::string& method, int times = -1);
    void delayMethod(const std::string& method, std::chrono::milliseconds delay, int times = -1);
    void silenceMethod(const std::string& method, int times = -1);
    void setFault(const std::string& method, Fault fault);
    void clearFaults();
    void scriptReplies(const std::string& method, ReplyScript script);
    void clearReplyScripts();

    // Attached to the replies of version, start, networks, info and launch.
    void setUpdateInfo(const std::optional<UpdateInfo>& updateInfo);

    std::vector<RecordedRequest> requests(const std::string& method = {}) const;
    void clearRequests();
    // How many calls of the method the client cancelled before they ended.
    int cancelledCalls(const std::string& method) const;

    // The state in its JSON form, and its replacement.
    nlohmann::json state() const;
    void setState(const nlohmann::json& state);
    // The status name of one instance ("RUNNING"), or "" when there is none.
    std::string instanceStatus(const std::string& name) const;

    void setTransitionTime(std::chrono::milliseconds time);
    void setLaunchStepTime(std::chrono::milliseconds time);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

}  // namespace kestrovan::fake
