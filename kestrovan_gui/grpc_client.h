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
//  - A daemon certificate that does not verify against the trusted certificate is
//    pinned on first use per daemon address (`CertificatePinStore`, cert_pin.h)
//    instead of being accepted whatever it is; a changed certificate fails every call
//    with UNAUTHENTICATED and a message that names the pin file to delete.
//  - Replies are taken one at a time as they arrive: the update check and the log
//    see each at once, and a call keeps only the reply it returns.
//  - Failures are values (`RpcResult`), not thrown errors; a reply that cannot be
//    parsed is one (MalformedReply), at once.
//
// The call machinery lives in grpc_call_p.h, the launch stream in launch_stream.h.

#include "cert_pin.h"
#include "generated/protocol.h"
#include "launch_stream.h"
#include "rpc_error.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrovan {

namespace ffi {
class TarnelFfi;
}
namespace detail {
struct ClientShared;
template <class Request>
struct Method;
}  // namespace detail

// The deadline of the polling `info` call.
inline constexpr std::chrono::milliseconds kInfoDeadline{std::chrono::seconds(10)};
// The deadline of the calls the daemon answers from what it knows: networks, version,
// get, daemon_info, ssh_info, umount.
inline constexpr std::chrono::milliseconds kCallDeadline{std::chrono::seconds(30)};
// The deadline of the calls that wait: the instance actions start, stop, suspend and
// delet for a VM to boot or shut down, mount (also the mounts of a launch) for the
// mount helper to be installed, find for the image list to download and set for a
// driver switch. Above the daemon's own 5-minute start limit.
inline constexpr std::chrono::milliseconds kLongCallDeadline{std::chrono::minutes(6)};
// `launch` has no deadline: its end is the daemon's (its own time-out) or the caller's
// cancellation.

// The daemon's address and the client certificate with its key, as the native support
// library gives them (`getServerAddress` and `getCertPair`).
struct DaemonEndpoint {
    // A gRPC target: "unix:" and a socket path, or host, ":" and port.
    QString target;
    QByteArray certificatePem;
    QByteArray privateKeyPem;
};

struct GrpcClientOptions {
    std::chrono::milliseconds infoDeadline = kInfoDeadline;
    std::chrono::milliseconds callDeadline = kCallDeadline;
    std::chrono::milliseconds longCallDeadline = kLongCallDeadline;
    // The pin file; empty: CertificatePinStore::defaultFilePath().
    QString pinFilePath;
};

// The instance actions that the screens hand around as bound operations.
enum class InstanceAction { Start, Stop, Suspend, Purge };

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
    RpcResult<> ensureChannel();
    // The daemon's certificate pins.
    CertificatePinStore& pinStore() const;
    // The daemon presented a certificate that differs from its pin. Until the user
    // trusts the new one (or the pin goes), every call fails with the refusal at once,
    // without reaching the daemon.
    std::optional<PinMismatch> pinMismatch() const;
    // Pins the certificate the daemon presented; the next call connects afresh.
    void trustPresentedCertificate();
    const GrpcClientOptions& options() const { return m_options; }

    // `InfoRequest` for all instances; the last reply's `details`; reply required;
    // update check; never logged.
    QCoro::Task<RpcResult<std::vector<DetailedInfoItem>>> info();
    // The caller's request, then one mount call per mount request; see LaunchStream.
    std::unique_ptr<LaunchStream> launch(LaunchRequest request,
                                         std::vector<MountRequest> mounts = {});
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

    // An instance action as a bound operation (list of names to result): start, stop,
    // suspend or purge, the reply dropped.
    using BoundAction = std::function<QCoro::Task<RpcResult<>>(QStringList)>;
    BoundAction boundAction(InstanceAction action);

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
    // The shared path of every operation but `launch`: the last reply, or nothing when
    // the stream ended without one.
    template <class Request>
    QCoro::Task<RpcResult<std::optional<typename detail::Method<Request>::Reply>>> call(
        Request request);
    // A call whose reply is required.
    template <class Request>
    QCoro::Task<RpcResult<typename detail::Method<Request>::Reply>> callForReply(Request request);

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
