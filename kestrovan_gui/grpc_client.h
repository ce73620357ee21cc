#pragma once

// The daemon client. All traffic between the GUI and the VM manager's
// daemon goes through one `GrpcClient`: one lazily opened TLS channel that presents
// the client certificate, fifteen typed operations, each one request and then a
// half-close, the update check, and the log of every exchange but the polling `info`.
//
// Choices made on purpose:
//  - Every call but `launch` carries a deadline (named constants below): without one
//    a daemon that accepts a call and never answers would freeze polling and
//    closing forever. The call then fails with DEADLINE_EXCEEDED.
//  - The daemon's certificate is pinned on first use per daemon address
//    (`CertificatePinStore`, cert_pin.h) instead of being accepted whatever it is; a
//    changed certificate fails every call with UNAUTHENTICATED and a message that
//    names the pin file to delete.
//  - Failures are values (`RpcResult`), not thrown errors.
//
// Threads: the calls run on gRPC's own threads (its callback API); the UI thread only
// starts them. Results come back to the thread that awaits the task (the UI thread),
// and the launch stream's events are delivered there through queued calls. Logging and
// the update signal happen on that thread.

#include "generated/protocol.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace kestrovan {

class CertificatePinStore;
namespace ffi {
class TarnelFfi;
}

// The deadline of the polling `info` call.
inline constexpr std::chrono::milliseconds kInfoDeadline{std::chrono::seconds(10)};
// The deadline of the quick calls: find, networks, version, get, set, daemon_info,
// ssh_info, umount.
inline constexpr std::chrono::milliseconds kCallDeadline{std::chrono::seconds(30)};
// The deadline of the instance actions, which wait for a VM to boot or shut down and,
// for mount, for the mount helper to be installed: start, stop, suspend, delet and
// mount (also the mounts of a launch). Above the daemon's own 5-minute start limit.
inline constexpr std::chrono::milliseconds kInstanceActionDeadline{std::chrono::minutes(6)};
// `launch` has no deadline: its end is the daemon's (its own time-out) or the caller's
// cancellation.

// The daemon's address and the client certificate with its key, as the native support
// library gives them (`getServerAddress` and `getCertPair`).
struct DaemonEndpoint {
    // A gRPC target: "unix:" and a socket path, or host, ":" and port.
    QString target;
    QByteArray certificatePem;
    QByteArray privateKeyPem;

    static DaemonEndpoint unixSocket(const QString& path, QByteArray certificatePem, QByteArray privateKeyPem);
    static DaemonEndpoint tcp(const QString& host, quint16 port, QByteArray certificatePem,
                              QByteArray privateKeyPem);

    // The target for an address text of the native library: "unix:" and a path
    // (unanchored: the rest after the first "unix:"), or "^(.+):(\d+)$"; nothing for
    // any other text.
    static std::optional<QString> targetFromAddress(const QString& addressText);
};

// A failure of a daemon call.
struct RpcError {
    enum class Kind {
        Grpc,     // a gRPC status: transport failure or the daemon's error
        NoReply,  // a call whose reply is required ended without one (the null-value error)
        Channel,  // the channel could not be built (native library, address)
    };
    Kind kind = Kind::Grpc;
    int code = 2;  // grpc::StatusCode; UNKNOWN for the other kinds
    QString message;

    bool isGrpc() const { return kind == Kind::Grpc; }
    // The code's name ("UNAVAILABLE") for gRPC errors, else "NO_REPLY" or "CHANNEL".
    QString codeName() const;
    // "<code name>: <message>", as the log shows it.
    QString toString() const;
    bool operator==(const RpcError&) const = default;
};

// The value of a call that gives nothing but success. (Not std::monostate: QCoro's
// task promise keeps its result in a variant whose empty state is std::monostate, so
// a task that co_returns one never delivers it.)
struct RpcDone {
    bool operator==(const RpcDone&) const = default;
};

// The outcome of a daemon call: a value or an error.
template <typename T>
class [[nodiscard]] RpcResult {
public:
    // A result not yet had: the NoReply error (for containers and waitFor).
    RpcResult() : m_value(RpcError{RpcError::Kind::NoReply, 2, QStringLiteral("no result")}) {}
    RpcResult(T value) : m_value(std::move(value)) {}
    RpcResult(RpcError error) : m_value(std::move(error)) {}

    bool ok() const { return m_value.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<0>(m_value); }
    T& value() & { return std::get<0>(m_value); }
    T&& value() && { return std::get<0>(std::move(m_value)); }
    const T* operator->() const { return &value(); }
    const T& operator*() const { return value(); }

    const RpcError& error() const { return std::get<1>(m_value); }

private:
    std::variant<T, RpcError> m_value;
};

struct GrpcClientOptions {
    std::chrono::milliseconds infoDeadline = kInfoDeadline;
    std::chrono::milliseconds callDeadline = kCallDeadline;
    std::chrono::milliseconds instanceActionDeadline = kInstanceActionDeadline;
    // The pin file; empty: CertificatePinStore::defaultFilePath().
    QString pinFilePath;
};

namespace detail {
struct ClientShared;
class CallHandle;
class Mailbox;
}  // namespace detail

// One event of a launch stream: a launch reply (left), a mount reply (right), or the
// error of the launch call or of one mount call (the stream goes on after it).
using LaunchEvent = std::variant<LaunchReply, MountReply, RpcError>;

// The stream of `GrpcClient::launch`. Owned by the caller; destroying it is the
// subscriber's cancellation: the running call is cancelled and no further mount call
// is started. Events arrive on the thread that started the launch, in order, through
// `event` and `next`.
class LaunchStream : public QObject {
    Q_OBJECT

public:
    ~LaunchStream() override;
    Q_DISABLE_COPY_MOVE(LaunchStream)

    // The launch's cancel: cancels the launch call (not the mounts, which
    // follow as after any launch error). No effect once the launch call has ended.
    void cancelLaunch();
    // The subscriber's cancellation: stops at once; no further event, no further call.
    void abort();

    bool isFinished() const { return m_finished; }

    // The next event, or nothing when the stream has ended (also after `abort` or the
    // stream's destruction). One consumer at a time: a call made while another waits
    // gives nothing.
    QCoro::Task<std::optional<LaunchEvent>> next();

Q_SIGNALS:
    void event(const kestrovan::LaunchEvent& event);
    void finished();

private:
    friend class GrpcClient;
    LaunchStream(std::shared_ptr<detail::ClientShared> shared, LaunchRequest request,
                 std::vector<MountRequest> mounts);
    void startLaunch();
    void startMount(std::size_t index);
    void onLaunchReply(const LaunchReply& reply);
    void onLaunchDone(const RpcError* error);
    void onMountReply(std::size_t index, const MountReply& reply);
    void onMountDone(std::size_t index, const RpcError* error);
    void emitEvent(LaunchEvent event);
    void hand(std::optional<LaunchEvent> event);
    void finish();

    std::shared_ptr<detail::ClientShared> m_shared;
    std::shared_ptr<detail::Mailbox> m_mailbox;
    LaunchRequest m_request;
    QString m_requestRepr;
    std::vector<MountRequest> m_mounts;
    std::shared_ptr<detail::CallHandle> m_launchCall;
    std::shared_ptr<detail::CallHandle> m_currentCall;
    std::deque<LaunchEvent> m_queue;  // events that no `next` has taken yet
    std::shared_ptr<QPromise<std::optional<LaunchEvent>>> m_waiting;  // the `next` that waits
    bool m_finished = false;
    bool m_aborted = false;
};

class GrpcClient : public QObject {
    Q_OBJECT

public:
    // Gives the endpoint when the channel is first needed; an error message when it
    // cannot (for example "Couldn't retrieve data through FFI"). Called on the thread
    // that makes the call, once per attempt until it succeeds.
    using EndpointProvider = std::function<RpcResult<DaemonEndpoint>()>;

    explicit GrpcClient(EndpointProvider endpointProvider, GrpcClientOptions options = {},
                        QObject* parent = nullptr);
    ~GrpcClient() override;
    Q_DISABLE_COPY_MOVE(GrpcClient)

    // Opens the channel when it is not open yet (normally done by the first call).
    RpcResult<RpcDone> ensureChannel();
    // The daemon's certificate pins.
    CertificatePinStore& pinStore() const;
    const GrpcClientOptions& options() const { return m_options; }

    // `InfoRequest` for all instances; the last reply's `details`; reply required;
    // update check; never logged.
    QCoro::Task<RpcResult<std::vector<DetailedInfoItem>>> info();
    // The caller's request, then one mount call per mount request; see LaunchStream.
    std::unique_ptr<LaunchStream> launch(LaunchRequest request, std::vector<MountRequest> mounts = {});
    QCoro::Task<RpcResult<std::optional<MountReply>>> mount(MountRequest request);
    QCoro::Task<RpcResult<std::optional<UmountReply>>> umount(QString name, QString targetPath);
    // An empty list stops every instance.
    QCoro::Task<RpcResult<std::optional<StopReply>>> stop(QStringList names);
    QCoro::Task<RpcResult<std::optional<StartReply>>> start(QStringList names);
    QCoro::Task<RpcResult<std::optional<SuspendReply>>> suspend(QStringList names);
    // `DeleteRequest` with one pair per name and `purge` = true, on "/kestrovan.Rpc/delet".
    QCoro::Task<RpcResult<std::optional<DeleteReply>>> purge(QStringList names);
    QCoro::Task<RpcResult<FindReply>> find();
    // The reply's entry for the name, or nothing when the map lacks it.
    QCoro::Task<RpcResult<std::optional<SSHInfo>>> sshInfo(QString name);
    QCoro::Task<RpcResult<std::vector<NetInterface>>> networks();
    QCoro::Task<RpcResult<QString>> version();
    QCoro::Task<RpcResult<QString>> get(QString key);
    QCoro::Task<RpcResult<std::optional<SetReply>>> set(QString key, QString value);
    QCoro::Task<RpcResult<DaemonInfoReply>> daemonInfo();

    // The instance actions as bound operations (list of names to result).
    using InstanceAction = std::function<QCoro::Task<RpcResult<RpcDone>>(QStringList)>;
    InstanceAction stopAction();
    InstanceAction startAction();
    InstanceAction suspendAction();
    InstanceAction purgeAction();

    // The logged form of a message: the type name followed at once by the proto3 JSON form, with
    // the daemon's secrets shown as "*hidden*" (the value of a SetRequest and of a
    // GetReply for "local.passphrase", every SSH private key). `request` is the request
    // that a reply answers.
    static QString loggedForm(const google::protobuf::Message& message,
                              const google::protobuf::Message* request = nullptr);
    // The update information that `checkForUpdate` takes from a reply: its `updateInfo`
    // for VersionReply, StartReply, NetworksReply, InfoReply and LaunchReply, otherwise
    // an empty one.
    static UpdateInfo updateInfoOf(const google::protobuf::Message& reply);

Q_SIGNALS:
    // `checkForUpdate`: for every reply of a call with update check (info, launch,
    // start, networks, version), whether or not it carries an update; the receiver
    // (UpdateNotifier.set) ignores a blank version.
    void updateInfoReceived(const kestrovan::UpdateInfo& updateInfo);

private:
    friend class LaunchStream;
    template <typename Req, typename Rep>
    QCoro::Task<RpcResult<std::optional<Rep>>> doRpc(Req request, bool checkUpdates, bool log,
                                                     std::chrono::milliseconds deadline);

    EndpointProvider m_endpointProvider;
    GrpcClientOptions m_options;
    std::shared_ptr<detail::ClientShared> m_shared;
};

// The endpoint as the native support library gives it: the daemon address
// of `getServerAddress` and the client certificate of `getCertPair`. Its errors (for
// example "Couldn't retrieve data through FFI") become channel errors.
GrpcClient::EndpointProvider ffiEndpointProvider(ffi::TarnelFfi& library);

}  // namespace kestrovan

Q_DECLARE_METATYPE(kestrovan::UpdateInfo)
Q_DECLARE_METATYPE(kestrovan::LaunchEvent)
