#include "grpc_client.h"

#include "cert_pin.h"
#include "ffi.h"
#include "logger.h"

#include <QFuture>
#include <QMetaObject>
#include <QMutex>
#include <QPromise>
#include <QRegularExpression>

#include <QCoro/QCoroFuture>

#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/security/tls_certificate_provider.h>
#include <grpcpp/security/tls_certificate_verifier.h>
#include <grpcpp/security/tls_credentials_options.h>
#include <grpcpp/support/channel_arguments.h>
#include <grpcpp/support/client_callback.h>

#include <atomic>
#include <mutex>

using namespace Qt::StringLiterals;

namespace kestrovan {

namespace {

constexpr auto kHidden = "*hidden*";
constexpr auto kPassphraseKey = "local.passphrase";
// The TLS server name and HTTP/2 authority of every call: the daemon runs on this
// machine.
constexpr auto kAuthority = "localhost";

QString grpcCodeName(int code)
{
    switch (code) {
    case grpc::StatusCode::OK: return u"OK"_s;
    case grpc::StatusCode::CANCELLED: return u"CANCELLED"_s;
    case grpc::StatusCode::UNKNOWN: return u"UNKNOWN"_s;
    case grpc::StatusCode::INVALID_ARGUMENT: return u"INVALID_ARGUMENT"_s;
    case grpc::StatusCode::DEADLINE_EXCEEDED: return u"DEADLINE_EXCEEDED"_s;
    case grpc::StatusCode::NOT_FOUND: return u"NOT_FOUND"_s;
    case grpc::StatusCode::ALREADY_EXISTS: return u"ALREADY_EXISTS"_s;
    case grpc::StatusCode::PERMISSION_DENIED: return u"PERMISSION_DENIED"_s;
    case grpc::StatusCode::RESOURCE_EXHAUSTED: return u"RESOURCE_EXHAUSTED"_s;
    case grpc::StatusCode::FAILED_PRECONDITION: return u"FAILED_PRECONDITION"_s;
    case grpc::StatusCode::ABORTED: return u"ABORTED"_s;
    case grpc::StatusCode::OUT_OF_RANGE: return u"OUT_OF_RANGE"_s;
    case grpc::StatusCode::UNIMPLEMENTED: return u"UNIMPLEMENTED"_s;
    case grpc::StatusCode::INTERNAL: return u"INTERNAL"_s;
    case grpc::StatusCode::UNAVAILABLE: return u"UNAVAILABLE"_s;
    case grpc::StatusCode::DATA_LOSS: return u"DATA_LOSS"_s;
    case grpc::StatusCode::UNAUTHENTICATED: return u"UNAUTHENTICATED"_s;
    default: return u"CODE_"_s + QString::number(code);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// DaemonEndpoint, RpcError

DaemonEndpoint DaemonEndpoint::unixSocket(const QString& path, QByteArray certificatePem, QByteArray privateKeyPem)
{
    return {u"unix:"_s + path, std::move(certificatePem), std::move(privateKeyPem)};
}

DaemonEndpoint DaemonEndpoint::tcp(const QString& host, quint16 port, QByteArray certificatePem,
                                   QByteArray privateKeyPem)
{
    return {host + u':' + QString::number(port), std::move(certificatePem), std::move(privateKeyPem)};
}

std::optional<QString> DaemonEndpoint::targetFromAddress(const QString& addressText)
{
    static const QRegularExpression unixForm(u"unix:(.+)"_s);
    static const QRegularExpression hostForm(u"^(.+):(\\d+)$"_s);
    if (const auto match = unixForm.match(addressText); match.hasMatch())
        return u"unix:"_s + match.captured(1);
    if (const auto match = hostForm.match(addressText); match.hasMatch()) {
        bool ok = false;
        const uint port = match.captured(2).toUInt(&ok);
        if (!ok || port > 65535)
            return std::nullopt;
        return match.captured(1) + u':' + QString::number(port);
    }
    return std::nullopt;
}

QString RpcError::codeName() const
{
    switch (kind) {
    case Kind::Grpc: return grpcCodeName(code);
    case Kind::NoReply: return u"NO_REPLY"_s;
    case Kind::Channel: return u"CHANNEL"_s;
    }
    return {};
}

QString RpcError::toString() const
{
    return codeName() + u": "_s + message;
}

namespace detail {

using AsyncStub = Rpc::StubInterface::async_interface;

// What the pin check of the channel shares with the client: the outcome of the last
// TLS handshake, so that a call refused because of it gets a clear error.
struct PinState {
    std::shared_ptr<CertificatePinStore> store;
    QString address;
    QMutex mutex;
    bool lastHandshakeRefused = false;
    QString lastRefusal;

    std::optional<QString> refusal()
    {
        QMutexLocker locker(&mutex);
        if (!lastHandshakeRefused)
            return std::nullopt;
        return lastRefusal;
    }
};

// The custom verifier: the daemon's certificate is checked against its pin (and
// pinned on first use), synchronously, on gRPC's thread.
class PinningVerifier final : public grpc::experimental::ExternalCertificateVerifier {
public:
    explicit PinningVerifier(std::shared_ptr<PinState> state) : m_state(std::move(state)) {}

    bool Verify(grpc::experimental::TlsCustomVerificationCheckRequest* request,
                std::function<void(grpc::Status)> /*callback*/, grpc::Status* syncStatus) override
    {
        const grpc::string_ref pem = request->peer_cert();
        CertificatePinStore::Check check;
        try {  // nothing may escape into gRPC's thread
            check = m_state->store->check(m_state->address,
                                          QByteArray(pem.data(), static_cast<qsizetype>(pem.size())));
        } catch (const std::exception& error) {
            check = {CertificatePinStore::Verdict::Failed,
                     u"cannot check the daemon's certificate: "_s + QString::fromUtf8(error.what())};
        } catch (...) {
            check = {CertificatePinStore::Verdict::Failed, u"cannot check the daemon's certificate"_s};
        }
        QMutexLocker locker(&m_state->mutex);
        m_state->lastHandshakeRefused = !check.accepted();
        m_state->lastRefusal = check.message;
        *syncStatus = check.accepted()
            ? grpc::Status::OK
            : grpc::Status(grpc::StatusCode::UNAUTHENTICATED, check.message.toStdString());
        return true;
    }

    void Cancel(grpc::experimental::TlsCustomVerificationCheckRequest* /*request*/) override {}

private:
    std::shared_ptr<PinState> m_state;
};

// A running call that can be cancelled from the UI thread while gRPC owns it.
class CallHandle {
public:
    void attach(grpc::ClientContext* context)
    {
        QMutexLocker locker(&m_mutex);
        m_context = context;
    }
    void detach()
    {
        QMutexLocker locker(&m_mutex);
        m_context = nullptr;
        m_done = true;
    }
    void cancel()
    {
        QMutexLocker locker(&m_mutex);
        if (m_context != nullptr)
            m_context->TryCancel();
    }
    bool done() const
    {
        QMutexLocker locker(&m_mutex);
        return m_done;
    }

private:
    mutable QMutex m_mutex;
    grpc::ClientContext* m_context = nullptr;
    bool m_done = false;
};

// Forwards events from gRPC's threads to an object on the UI thread through queued
// calls, until the object closes it.
class Mailbox {
public:
    explicit Mailbox(QObject* target) : m_target(target) {}

    template <typename F>
    void post(F&& function)
    {
        QMutexLocker locker(&m_mutex);
        if (m_target != nullptr)
            QMetaObject::invokeMethod(m_target, std::forward<F>(function), Qt::QueuedConnection);
    }
    void close()
    {
        QMutexLocker locker(&m_mutex);
        m_target = nullptr;
    }

private:
    QMutex m_mutex;
    QObject* m_target;
};

struct ClientShared {
    QPointer<GrpcClient> client;
    GrpcClientOptions options;
    std::shared_ptr<CertificatePinStore> pinStore;
    std::shared_ptr<PinState> pin;
    std::shared_ptr<grpc::Channel> channel;
    std::unique_ptr<Rpc::Stub> stub;

    QMutex callsMutex;
    std::vector<std::weak_ptr<CallHandle>> calls;

    void track(const std::shared_ptr<CallHandle>& handle)
    {
        QMutexLocker locker(&callsMutex);
        std::erase_if(calls, [](const std::weak_ptr<CallHandle>& call) { return call.expired(); });
        calls.push_back(handle);
    }
    void cancelAll()
    {
        QMutexLocker locker(&callsMutex);
        for (const auto& call : calls)
            if (const auto handle = call.lock())
                handle->cancel();
        calls.clear();
    }

    // The error of a finished call: a refusal of the daemon's certificate by its pin
    // replaces the transport's generic connection failure.
    RpcError errorOf(const grpc::Status& status) const
    {
        if (status.error_code() == grpc::StatusCode::UNAVAILABLE && pin) {
            if (auto refusal = pin->refusal())
                return {RpcError::Kind::Grpc, grpc::StatusCode::UNAUTHENTICATED, *refusal};
        }
        return {RpcError::Kind::Grpc, status.error_code(), QString::fromStdString(status.error_message())};
    }

    void checkForUpdate(const google::protobuf::Message& reply) const
    {
        if (GrpcClient* c = client.data())
            Q_EMIT c->updateInfoReceived(GrpcClient::updateInfoOf(reply));
    }
};

// The remote method of each request type.
template <typename Req>
struct MethodOf;
#define KESTROVAN_METHOD(Req, Rep, name)                                                                  \
    template <>                                                                                          \
    struct MethodOf<Req> {                                                                               \
        using Reply = Rep;                                                                               \
        static constexpr void (AsyncStub::*method)(grpc::ClientContext*, grpc::ClientBidiReactor<Req, Rep>*) = \
            &AsyncStub::name;                                                                            \
    };
KESTROVAN_METHOD(LaunchRequest, LaunchReply, launch)
KESTROVAN_METHOD(MountRequest, MountReply, mount)
KESTROVAN_METHOD(UmountRequest, UmountReply, umount)
KESTROVAN_METHOD(InfoRequest, InfoReply, info)
KESTROVAN_METHOD(SSHInfoRequest, SSHInfoReply, ssh_info)
KESTROVAN_METHOD(StopRequest, StopReply, stop)
KESTROVAN_METHOD(StartRequest, StartReply, start)
KESTROVAN_METHOD(SuspendRequest, SuspendReply, suspend)
KESTROVAN_METHOD(DeleteRequest, DeleteReply, delet)
KESTROVAN_METHOD(FindRequest, FindReply, find)
KESTROVAN_METHOD(NetworksRequest, NetworksReply, networks)
KESTROVAN_METHOD(VersionRequest, VersionReply, version)
KESTROVAN_METHOD(GetRequest, GetReply, get)
KESTROVAN_METHOD(SetRequest, SetReply, set)
KESTROVAN_METHOD(DaemonInfoRequest, DaemonInfoReply, daemon_info)
#undef KESTROVAN_METHOD

// One bidirectional-streaming call: exactly one request, written with the half-close
// (StartWriteLast), then every reply until the daemon ends the stream. The reactor
// deletes itself when gRPC is done with it.
template <typename Req, typename Rep>
class BidiCall final : public grpc::ClientBidiReactor<Req, Rep> {
public:
    using ReplyFn = std::function<void(Rep&&)>;
    using DoneFn = std::function<void(const grpc::Status&)>;

    static std::shared_ptr<CallHandle> start(ClientShared& shared, const Req& request,
                                             std::optional<std::chrono::milliseconds> deadline, ReplyFn onReply,
                                             DoneFn onDone)
    {
        auto* call = new BidiCall(request, std::move(onReply), std::move(onDone));
        std::shared_ptr<CallHandle> handle = call->m_handle;
        if (deadline)
            call->m_context.set_deadline(std::chrono::system_clock::now() + *deadline);
        handle->attach(&call->m_context);
        shared.track(handle);
        (shared.stub->async()->*MethodOf<Req>::method)(&call->m_context, call);
        call->StartWriteLast(&call->m_request, grpc::WriteOptions());
        call->StartRead(&call->m_reply);
        call->StartCall();
        return handle;
    }

    void OnReadDone(bool ok) override
    {
        if (!ok)
            return;  // the stream has ended; OnDone follows
        m_onReply(std::move(m_reply));
        m_reply = Rep();
        this->StartRead(&m_reply);
    }

    void OnDone(const grpc::Status& status) override
    {
        m_handle->detach();
        m_onDone(status);
        delete this;
    }

private:
    BidiCall(const Req& request, ReplyFn onReply, DoneFn onDone)
        : m_request(request), m_onReply(std::move(onReply)), m_onDone(std::move(onDone)),
          m_handle(std::make_shared<CallHandle>())
    {
    }

    grpc::ClientContext m_context;
    Req m_request;
    Rep m_reply;
    ReplyFn m_onReply;
    DoneFn m_onDone;
    std::shared_ptr<CallHandle> m_handle;
};

// All replies and the final status of one call.
template <typename Rep>
struct CallOutcome {
    std::vector<Rep> replies;
    grpc::Status status;
};

template <typename Req>
QFuture<CallOutcome<typename MethodOf<Req>::Reply>> startCollecting(ClientShared& shared, const Req& request,
                                                                    std::chrono::milliseconds deadline)
{
    using Rep = typename MethodOf<Req>::Reply;
    struct State {
        QPromise<CallOutcome<Rep>> promise;
        CallOutcome<Rep> outcome;
    };
    auto state = std::make_shared<State>();
    state->promise.start();
    QFuture<CallOutcome<Rep>> future = state->promise.future();
    BidiCall<Req, Rep>::start(
        shared, request, deadline, [state](Rep&& reply) { state->outcome.replies.push_back(std::move(reply)); },
        [state](const grpc::Status& status) {
            state->outcome.status = status;
            state->promise.addResult(std::move(state->outcome));
            state->promise.finish();
        });
    return future;
}

QString logText(const std::string& text)
{
    return QString::fromStdString(text);
}

// gRPC 1.51 (Linux, with its event-engine poller) runs the callback API on one shared
// completion queue with threads of its own, created when the first channel makes a
// callback call and torn down when the last such channel goes away. Tearing it down
// and building it anew races inside the library (a double free on its threads), which
// a process that makes and drops clients (the tests; a GUI that rebuilds its client)
// would meet. An anchor channel that has made one callback call, and lives for the
// whole process, keeps that queue up.
void anchorCallbackQueue()
{
    static std::once_flag once;
    std::call_once(once, [] {
        class Anchor final : public grpc::ClientBidiReactor<VersionRequest, VersionReply> {
        public:
            void OnDone(const grpc::Status&) override { delete this; }
            grpc::ClientContext context;
        };
        // Never destroyed: the queue must not be torn down at exit either, while the
        // library's own state goes away.
        static auto* const channel = new std::shared_ptr<grpc::Channel>(
            grpc::CreateChannel("unix:/nonexistent/kestrovan-gui-anchor", grpc::InsecureChannelCredentials()));
        static auto* const stub = new Rpc::Stub(*channel);
        auto* anchor = new Anchor;
        anchor->context.set_deadline(std::chrono::system_clock::now());
        stub->async()->version(&anchor->context, anchor);
        anchor->StartCall();
    });
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Logged form and update check

QString GrpcClient::loggedForm(const google::protobuf::Message& message, const google::protobuf::Message* request)
{
    const std::string name = typeName(message);
    if (const auto* set = dynamic_cast<const SetRequest*>(&message); set && set->key() == kPassphraseKey) {
        SetRequest copy = *set;
        copy.set_val(kHidden);
        return detail::logText(name + toJson(copy));
    }
    if (const auto* ssh = dynamic_cast<const SSHInfoReply*>(&message)) {
        SSHInfoReply copy = *ssh;
        for (auto& [instance, info] : *copy.mutable_ssh_info())
            info.set_priv_key_base64(kHidden);
        return detail::logText(name + toJson(copy));
    }
    if (const auto* get = dynamic_cast<const GetReply*>(&message)) {
        const auto* getRequest = dynamic_cast<const GetRequest*>(request);
        if (getRequest && getRequest->key() == kPassphraseKey) {
            GetReply copy = *get;
            copy.set_value(kHidden);
            return detail::logText(name + toJson(copy));
        }
    }
    return detail::logText(name + toJson(message));
}

UpdateInfo GrpcClient::updateInfoOf(const google::protobuf::Message& reply)
{
    if (const auto* r = dynamic_cast<const VersionReply*>(&reply))
        return r->update_info();
    if (const auto* r = dynamic_cast<const StartReply*>(&reply))
        return r->update_info();
    if (const auto* r = dynamic_cast<const NetworksReply*>(&reply))
        return r->update_info();
    if (const auto* r = dynamic_cast<const InfoReply*>(&reply))
        return r->update_info();
    if (const auto* r = dynamic_cast<const LaunchReply*>(&reply))
        return r->update_info();
    return {};
}

namespace {

void logReply(const QString& requestRepr, const google::protobuf::Message& request,
              const google::protobuf::Message& reply)
{
    if (const auto* launch = dynamic_cast<const LaunchReply*>(&reply)) {
        const std::string& percent = launch->launch_progress().percent_complete();
        if (percent != "0" && percent != "100" && percent != "-1")
            return;
    }
    Logger::info(requestRepr + u" received "_s + GrpcClient::loggedForm(reply, &request));
}

void logDone(const QString& requestRepr)
{
    Logger::info(requestRepr + u" is done"_s);
}

void logError(const QString& requestRepr, const RpcError& error)
{
    Logger::error(requestRepr + u" received an error"_s, error.toString());
}

}  // namespace

// ---------------------------------------------------------------------------
// GrpcClient

GrpcClient::GrpcClient(EndpointProvider endpointProvider, GrpcClientOptions options, QObject* parent)
    : QObject(parent), m_endpointProvider(std::move(endpointProvider)), m_options(std::move(options)),
      m_shared(std::make_shared<detail::ClientShared>())
{
    qRegisterMetaType<kestrovan::UpdateInfo>();
    qRegisterMetaType<kestrovan::LaunchEvent>();
    m_shared->client = this;
    m_shared->options = m_options;
    m_shared->pinStore = std::make_shared<CertificatePinStore>(m_options.pinFilePath);
}

GrpcClient::~GrpcClient()
{
    m_shared->client = nullptr;
    m_shared->cancelAll();
}

CertificatePinStore& GrpcClient::pinStore() const
{
    return *m_shared->pinStore;
}

RpcResult<RpcDone> GrpcClient::ensureChannel()
{
    if (m_shared->stub)
        return RpcDone{};
    if (!m_endpointProvider)
        return RpcError{RpcError::Kind::Channel, grpc::StatusCode::UNKNOWN, u"no daemon endpoint"_s};
    RpcResult<DaemonEndpoint> endpoint = m_endpointProvider();
    if (!endpoint)
        return endpoint.error();
    const DaemonEndpoint& daemon = endpoint.value();
    if (daemon.target.isEmpty())
        return RpcError{RpcError::Kind::Channel, grpc::StatusCode::UNKNOWN, u"the daemon address is empty"_s};

    detail::anchorCallbackQueue();
    auto pin = std::make_shared<detail::PinState>();
    pin->store = m_shared->pinStore;
    pin->address = daemon.target;

    // The client certificate is presented in every handshake; it also stands as the
    // trusted certificate, though the daemon's certificate is checked by
    // its pin rather than by a chain. Without a certificate the handshake presents none
    // (and a daemon that requires one refuses it).
    grpc::experimental::TlsChannelCredentialsOptions tls;
    const std::string certificate = daemon.certificatePem.toStdString();
    std::vector<grpc::experimental::IdentityKeyCertPair> identities;
    if (!daemon.certificatePem.isEmpty() && !daemon.privateKeyPem.isEmpty())
        identities.push_back({daemon.privateKeyPem.toStdString(), certificate});
    if (!certificate.empty() || !identities.empty()) {
        tls.set_certificate_provider(
            std::make_shared<grpc::experimental::StaticDataCertificateProvider>(certificate, identities));
        if (!certificate.empty())
            tls.watch_root_certs();
        if (!identities.empty())
            tls.watch_identity_key_cert_pairs();
    }
    tls.set_verify_server_certs(false);
    tls.set_check_call_host(false);
    tls.set_certificate_verifier(grpc::experimental::ExternalCertificateVerifier::Create<detail::PinningVerifier>(pin));
    std::shared_ptr<grpc::ChannelCredentials> credentials = grpc::experimental::TlsCredentials(tls);
    if (!credentials)
        return RpcError{RpcError::Kind::Channel, grpc::StatusCode::UNKNOWN,
                        u"cannot build the TLS credentials from the client certificate"_s};

    grpc::ChannelArguments arguments;
    arguments.SetSslTargetNameOverride(kAuthority);
    m_shared->pin = pin;
    m_shared->channel = grpc::CreateCustomChannel(daemon.target.toStdString(), credentials, arguments);
    m_shared->stub = std::make_unique<Rpc::Stub>(m_shared->channel);
    return RpcDone{};
}

template <typename Req, typename Rep>
QCoro::Task<RpcResult<std::optional<Rep>>> GrpcClient::doRpc(Req request, bool checkUpdates, bool log,
                                                            std::chrono::milliseconds deadline)
{
    static_assert(std::is_same_v<Rep, typename detail::MethodOf<Req>::Reply>);
    const QString requestRepr = log ? loggedForm(request) : QString();
    if (log)
        Logger::info(u"Sent "_s + requestRepr);

    if (auto channel = ensureChannel(); !channel) {
        if (log)
            logError(requestRepr, channel.error());
        co_return channel.error();
    }

    // Only `shared` is used after the call: the client may be gone by then.
    const std::shared_ptr<detail::ClientShared> shared = m_shared;
    QFuture<detail::CallOutcome<Rep>> future = detail::startCollecting(*shared, request, deadline);
    const detail::CallOutcome<Rep> outcome = co_await future;

    for (const Rep& reply : outcome.replies) {
        if (checkUpdates)
            shared->checkForUpdate(reply);
        if (log)
            logReply(requestRepr, request, reply);
    }
    if (!outcome.status.ok()) {
        const RpcError error = shared->errorOf(outcome.status);
        if (log)
            logError(requestRepr, error);
        co_return error;
    }
    if (log)
        logDone(requestRepr);
    if (outcome.replies.empty())
        co_return std::optional<Rep>();
    co_return std::optional<Rep>(outcome.replies.back());
}

namespace {

RpcError noReply(const QString& what)
{
    return {RpcError::Kind::NoReply, grpc::StatusCode::UNKNOWN, u"the daemon sent no reply to "_s + what};
}

InstanceNames instanceNames(const QStringList& names)
{
    InstanceNames result;
    for (const QString& name : names)
        result.add_instance_name(name.toStdString());
    return result;
}

// Runs one instance action and keeps only its outcome.
template <typename Reply>
QCoro::Task<RpcResult<RpcDone>> runAction(QPointer<GrpcClient> client,
                                                 QCoro::Task<RpcResult<std::optional<Reply>>> (GrpcClient::*operation)(QStringList),
                                                 QStringList names)
{
    if (!client)
        co_return RpcError{RpcError::Kind::Channel, grpc::StatusCode::UNKNOWN, u"the daemon client is gone"_s};
    RpcResult<std::optional<Reply>> result = co_await (client.data()->*operation)(std::move(names));
    if (!result)
        co_return result.error();
    co_return RpcDone{};
}

}  // namespace

QCoro::Task<RpcResult<std::vector<DetailedInfoItem>>> GrpcClient::info()
{
    InfoRequest request;
    auto reply = co_await doRpc<InfoRequest, InfoReply>(std::move(request), true, false, m_options.infoDeadline);
    if (!reply)
        co_return reply.error();
    if (!reply.value())
        co_return noReply(u"info"_s);
    const auto& details = reply.value()->details();
    co_return std::vector<DetailedInfoItem>(details.begin(), details.end());
}

QCoro::Task<RpcResult<std::optional<MountReply>>> GrpcClient::mount(MountRequest request)
{
    co_return co_await doRpc<MountRequest, MountReply>(std::move(request), false, true,
                                                       m_options.instanceActionDeadline);
}

QCoro::Task<RpcResult<std::optional<UmountReply>>> GrpcClient::umount(QString name, QString targetPath)
{
    UmountRequest request;
    TargetPathInfo* target = request.add_target_paths();
    target->set_instance_name(name.toStdString());
    target->set_target_path(targetPath.toStdString());
    co_return co_await doRpc<UmountRequest, UmountReply>(std::move(request), false, true, m_options.callDeadline);
}

QCoro::Task<RpcResult<std::optional<StopReply>>> GrpcClient::stop(QStringList names)
{
    StopRequest request;
    *request.mutable_instance_names() = instanceNames(names);
    co_return co_await doRpc<StopRequest, StopReply>(std::move(request), false, true,
                                                     m_options.instanceActionDeadline);
}

QCoro::Task<RpcResult<std::optional<StartReply>>> GrpcClient::start(QStringList names)
{
    StartRequest request;
    *request.mutable_instance_names() = instanceNames(names);
    co_return co_await doRpc<StartRequest, StartReply>(std::move(request), true, true,
                                                       m_options.instanceActionDeadline);
}

QCoro::Task<RpcResult<std::optional<SuspendReply>>> GrpcClient::suspend(QStringList names)
{
    SuspendRequest request;
    *request.mutable_instance_names() = instanceNames(names);
    co_return co_await doRpc<SuspendRequest, SuspendReply>(std::move(request), false, true,
                                                           m_options.instanceActionDeadline);
}

QCoro::Task<RpcResult<std::optional<DeleteReply>>> GrpcClient::purge(QStringList names)
{
    DeleteRequest request;
    for (const QString& name : names)
        request.add_instance_snapshot_pairs()->set_instance_name(name.toStdString());
    request.set_purge(true);
    co_return co_await doRpc<DeleteRequest, DeleteReply>(std::move(request), false, true,
                                                         m_options.instanceActionDeadline);
}

QCoro::Task<RpcResult<FindReply>> GrpcClient::find()
{
    FindRequest request;
    request.set_show_images(true);
    request.set_show_blueprints(false);
    auto reply = co_await doRpc<FindRequest, FindReply>(std::move(request), false, true, m_options.callDeadline);
    if (!reply)
        co_return reply.error();
    if (!reply.value())
        co_return noReply(u"find"_s);
    co_return std::move(*reply.value());
}

QCoro::Task<RpcResult<std::optional<SSHInfo>>> GrpcClient::sshInfo(QString name)
{
    SSHInfoRequest request;
    const std::string key = name.toStdString();
    request.add_instance_name(key);
    auto reply =
        co_await doRpc<SSHInfoRequest, SSHInfoReply>(std::move(request), false, true, m_options.callDeadline);
    if (!reply)
        co_return reply.error();
    if (!reply.value())
        co_return noReply(u"ssh_info"_s);
    const auto& map = reply.value()->ssh_info();
    const auto entry = map.find(key);
    if (entry == map.end())
        co_return std::optional<SSHInfo>();
    co_return std::optional<SSHInfo>(entry->second);
}

QCoro::Task<RpcResult<std::vector<NetInterface>>> GrpcClient::networks()
{
    auto reply =
        co_await doRpc<NetworksRequest, NetworksReply>(NetworksRequest(), true, true, m_options.callDeadline);
    if (!reply)
        co_return reply.error();
    if (!reply.value())
        co_return noReply(u"networks"_s);
    const auto& interfaces = reply.value()->interfaces();
    co_return std::vector<NetInterface>(interfaces.begin(), interfaces.end());
}

QCoro::Task<RpcResult<QString>> GrpcClient::version()
{
    auto reply = co_await doRpc<VersionRequest, VersionReply>(VersionRequest(), true, true, m_options.callDeadline);
    if (!reply)
        co_return reply.error();
    if (!reply.value())
        co_return noReply(u"version"_s);
    co_return QString::fromStdString(reply.value()->version());
}

QCoro::Task<RpcResult<QString>> GrpcClient::get(QString key)
{
    GetRequest request;
    request.set_key(key.toStdString());
    auto reply = co_await doRpc<GetRequest, GetReply>(std::move(request), false, true, m_options.callDeadline);
    if (!reply)
        co_return reply.error();
    if (!reply.value())
        co_return noReply(u"get"_s);
    co_return QString::fromStdString(reply.value()->value());
}

QCoro::Task<RpcResult<std::optional<SetReply>>> GrpcClient::set(QString key, QString value)
{
    SetRequest request;
    request.set_key(key.toStdString());
    request.set_val(value.toStdString());
    co_return co_await doRpc<SetRequest, SetReply>(std::move(request), false, true, m_options.callDeadline);
}

QCoro::Task<RpcResult<DaemonInfoReply>> GrpcClient::daemonInfo()
{
    auto reply = co_await doRpc<DaemonInfoRequest, DaemonInfoReply>(DaemonInfoRequest(), false, true,
                                                                    m_options.callDeadline);
    if (!reply)
        co_return reply.error();
    if (!reply.value())
        co_return noReply(u"daemon_info"_s);
    co_return std::move(*reply.value());
}

GrpcClient::InstanceAction GrpcClient::stopAction()
{
    return [self = QPointer<GrpcClient>(this)](QStringList names) {
        return runAction(self, &GrpcClient::stop, std::move(names));
    };
}

GrpcClient::InstanceAction GrpcClient::startAction()
{
    return [self = QPointer<GrpcClient>(this)](QStringList names) {
        return runAction(self, &GrpcClient::start, std::move(names));
    };
}

GrpcClient::InstanceAction GrpcClient::suspendAction()
{
    return [self = QPointer<GrpcClient>(this)](QStringList names) {
        return runAction(self, &GrpcClient::suspend, std::move(names));
    };
}

GrpcClient::InstanceAction GrpcClient::purgeAction()
{
    return [self = QPointer<GrpcClient>(this)](QStringList names) {
        return runAction(self, &GrpcClient::purge, std::move(names));
    };
}

// ---------------------------------------------------------------------------
// launch

std::unique_ptr<LaunchStream> GrpcClient::launch(LaunchRequest request, std::vector<MountRequest> mounts)
{
    std::unique_ptr<LaunchStream> stream(new LaunchStream(m_shared, std::move(request), std::move(mounts)));
    if (auto channel = ensureChannel(); !channel) {
        // Every call of the stream fails the same way, each after the previous one.
        const RpcError error = channel.error();
        Logger::info(u"Sent "_s + stream->m_requestRepr);
        LaunchStream* target = stream.get();
        QMetaObject::invokeMethod(
            target,
            [target, error] {
                logError(target->m_requestRepr, error);
                target->emitEvent(error);
                for (const MountRequest& mount : target->m_mounts) {
                    if (target->m_aborted)
                        return;
                    const QString mountRepr = loggedForm(mount);
                    Logger::info(u"Sent "_s + mountRepr);
                    logError(mountRepr, error);
                    target->emitEvent(error);
                }
                target->finish();
            },
            Qt::QueuedConnection);
        return stream;
    }
    stream->startLaunch();
    return stream;
}

LaunchStream::LaunchStream(std::shared_ptr<detail::ClientShared> shared, LaunchRequest request,
                           std::vector<MountRequest> mounts)
    : m_shared(std::move(shared)), m_request(std::move(request)), m_mounts(std::move(mounts))
{
    m_requestRepr = GrpcClient::loggedForm(m_request);
    m_mailbox = std::make_shared<detail::Mailbox>(this);
}

LaunchStream::~LaunchStream()
{
    abort();
}

void LaunchStream::abort()
{
    if (m_aborted)
        return;
    m_aborted = true;
    m_mailbox->close();
    if (m_currentCall)
        m_currentCall->cancel();
    m_queue.clear();
    if (!m_finished) {
        m_finished = true;
        Q_EMIT finished();
    }
    hand(std::nullopt);
}

void LaunchStream::cancelLaunch()
{
    if (m_launchCall)
        m_launchCall->cancel();
}

void LaunchStream::startLaunch()
{
    Logger::info(u"Sent "_s + m_requestRepr);
    auto mailbox = m_mailbox;
    m_launchCall = detail::BidiCall<LaunchRequest, LaunchReply>::start(
        *m_shared, m_request, std::nullopt,
        [this, mailbox](LaunchReply&& reply) {
            mailbox->post([this, reply = std::move(reply)] { onLaunchReply(reply); });
        },
        [this, mailbox](const grpc::Status& status) {
            mailbox->post([this, status] {
                if (status.ok()) {
                    onLaunchDone(nullptr);
                } else {
                    const RpcError error = m_shared->errorOf(status);
                    onLaunchDone(&error);
                }
            });
        });
    m_currentCall = m_launchCall;
}

void LaunchStream::onLaunchReply(const LaunchReply& reply)
{
    if (m_aborted)
        return;
    m_shared->checkForUpdate(reply);
    logReply(m_requestRepr, m_request, reply);
    emitEvent(reply);
}

void LaunchStream::onLaunchDone(const RpcError* error)
{
    if (m_aborted)
        return;
    if (error) {
        logError(m_requestRepr, *error);
        emitEvent(*error);
    } else {
        logDone(m_requestRepr);
    }
    startMount(0);
}

void LaunchStream::startMount(std::size_t index)
{
    if (m_aborted)
        return;
    if (index >= m_mounts.size()) {
        m_currentCall.reset();
        finish();
        return;
    }
    const MountRequest& request = m_mounts[index];
    Logger::info(u"Sent "_s + GrpcClient::loggedForm(request));
    auto mailbox = m_mailbox;
    m_currentCall = detail::BidiCall<MountRequest, MountReply>::start(
        *m_shared, request, m_shared->options.instanceActionDeadline,
        [this, mailbox, index](MountReply&& reply) {
            mailbox->post([this, index, reply = std::move(reply)] { onMountReply(index, reply); });
        },
        [this, mailbox, index](const grpc::Status& status) {
            mailbox->post([this, index, status] {
                if (status.ok()) {
                    onMountDone(index, nullptr);
                } else {
                    const RpcError error = m_shared->errorOf(status);
                    onMountDone(index, &error);
                }
            });
        });
}

void LaunchStream::onMountReply(std::size_t index, const MountReply& reply)
{
    if (m_aborted)
        return;
    logReply(GrpcClient::loggedForm(m_mounts[index]), m_mounts[index], reply);
    emitEvent(reply);
}

void LaunchStream::onMountDone(std::size_t index, const RpcError* error)
{
    if (m_aborted)
        return;
    const QString requestRepr = GrpcClient::loggedForm(m_mounts[index]);
    if (error) {
        logError(requestRepr, *error);
        emitEvent(*error);
    } else {
        logDone(requestRepr);
    }
    startMount(index + 1);
}

void LaunchStream::emitEvent(LaunchEvent event)
{
    if (m_aborted)
        return;
    if (m_waiting)
        hand(event);
    else
        m_queue.push_back(event);
    Q_EMIT this->event(event);
}

void LaunchStream::hand(std::optional<LaunchEvent> event)
{
    if (!m_waiting)
        return;
    const auto waiting = std::move(m_waiting);
    waiting->addResult(std::move(event));
    waiting->finish();
}

void LaunchStream::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT finished();
    hand(std::nullopt);
}

QCoro::Task<std::optional<LaunchEvent>> LaunchStream::next()
{
    if (!m_queue.empty()) {
        LaunchEvent event = std::move(m_queue.front());
        m_queue.pop_front();
        co_return event;
    }
    if (m_finished || m_waiting)
        co_return std::nullopt;
    // The stream hands the next event (or the end) to this promise; only the future is
    // used after the wait, as the stream may be gone by then.
    m_waiting = std::make_shared<QPromise<std::optional<LaunchEvent>>>();
    m_waiting->start();
    QFuture<std::optional<LaunchEvent>> future = m_waiting->future();
    co_return co_await future;
}

// ---------------------------------------------------------------------------
// The endpoint from the native support library

GrpcClient::EndpointProvider ffiEndpointProvider(ffi::TarnelFfi& library)
{
    return [&library]() -> RpcResult<DaemonEndpoint> {
        const auto address = library.getServerAddress();
        if (!address)
            return RpcError{RpcError::Kind::Channel, grpc::StatusCode::UNKNOWN, address.error().text()};
        const auto pair = library.getCertPair();
        if (!pair)
            return RpcError{RpcError::Kind::Channel, grpc::StatusCode::UNKNOWN, pair.error().text()};
        return DaemonEndpoint{address->target(), pair->certificate, pair->key};
    };
}

}  // namespace kestrovan
