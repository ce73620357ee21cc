/*
 * Runs the daemon's typed operations over one TLS channel that is opened on demand. Operations
 * other than launch build a protobuf request and hand it to call, which makes sure of the channel,
 * starts the exchange and keeps the last reply; callForReply adds the rule that a reply must have
 * come. launch hands the shared state to a LaunchStream instead. Channel, stub and pin state sit
 * in m_shared, which running calls co-own so that they can outlast the client. A failed attempt to
 * build the channel stores nothing, so the next call tries again.
 */
#include "grpc_client.h"

#include "cert_pin.h"
#include "ffi.h"
#include "grpc_call_p.h"
#include "logger.h"
#include "pin_verifier_p.h"

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/security/tls_certificate_provider.h>
#include <grpcpp/security/tls_credentials_options.h>
#include <grpcpp/support/channel_arguments.h>

using namespace Qt::StringLiterals;

namespace kestrovan {

namespace {

// The TLS server name and HTTP/2 authority of every call: the daemon runs on this
// machine.
constexpr auto kAuthority = "localhost";

// The kind Channel marks a failure before a call could start. InfoPoll tests for it to report a
// client that cannot be built, apart from a failed call.
RpcError channelError(QString message) {
    return {RpcError::Kind::Channel, grpc::StatusCode::UNKNOWN, std::move(message)};
}

RpcError noReply(const char* path) {
    return {RpcError::Kind::NoReply, grpc::StatusCode::UNKNOWN,
            u"the daemon sent no reply to "_s + QString::fromLatin1(path).section(u'/', -1)};
}

InstanceNames instanceNames(const QStringList& names) {
    InstanceNames result;
    for (const QString& name : names) result.add_instance_name(name.toStdString());
    return result;
}

// The request of an instance action: the names, and for purge `purge` = true.
template <class Request>
Request actionRequest(const QStringList& names) {
    // Even for an empty list the instance_names message is present, since mutable_instance_names
    // creates it, but it holds no names. A delete request gets one pair per name instead.
    Request request;
    if constexpr (std::is_same_v<Request, DeleteRequest>) {
        for (const QString& name : names)
            request.add_instance_snapshot_pairs()->set_instance_name(name.toStdString());
        request.set_purge(true);
    } else {
        *request.mutable_instance_names() = instanceNames(names);
    }
    return request;
}

}  // namespace

GrpcClient::GrpcClient(EndpointProvider endpointProvider, GrpcClientOptions options,
                       QObject* parent)
    : QObject(parent),
      m_endpointProvider(std::move(endpointProvider)),
      m_options(std::move(options)),
      m_shared(std::make_shared<detail::ClientShared>()) {
    qRegisterMetaType<kestrovan::UpdateInfo>();
    qRegisterMetaType<kestrovan::LaunchEvent>();
    m_shared->client = this;
    m_shared->options = m_options;
    m_shared->pinStore = std::make_shared<CertificatePinStore>(m_options.pinFilePath);
}

GrpcClient::~GrpcClient() {
    // Cleared before the cancelling, so that whatever it sets off finds no client instead of one
    // being destroyed. The shared state itself lives on while a running call holds it.
    m_shared->client = nullptr;
    m_shared->cancelAll();
}

CertificatePinStore& GrpcClient::pinStore() const { return *m_shared->pinStore; }

std::optional<PinMismatch> GrpcClient::pinMismatch() const {
    return m_shared->pin ? m_shared->pin->mismatch() : std::nullopt;
}

void GrpcClient::trustPresentedCertificate() {
    if (!m_shared->pin || !m_shared->pin->mismatch()) return;
    m_shared->pin->trustPresented();
    Logger::info(u"Trusted the new certificate of the daemon at "_s + m_shared->pin->address());
    // A fresh channel, without the reconnection pause that the refused handshakes left.
    m_shared->stub.reset();
    // With the stub gone, ensureChannel no longer returns early on it: the next build asks the
    // endpoint provider again and replaces the pin state.
    m_shared->channel.reset();
}

RpcResult<> GrpcClient::ensureChannel() {
    // Checked before the stub, because an open channel would otherwise return success and hide the
    // refusal. Its kind is Grpc, so InfoPoll handles it as a failed info call, not as a client
    // that cannot be built.
    if (m_shared->pin)
        if (std::optional<QString> refusal = m_shared->pin->pendingRefusal())
            return RpcError{RpcError::Kind::Grpc, grpc::StatusCode::UNAUTHENTICATED, *refusal};
    if (m_shared->stub) return {};
    if (!m_endpointProvider) return channelError(u"no daemon endpoint"_s);
    RpcResult<DaemonEndpoint> endpoint = m_endpointProvider();
    if (!endpoint) return endpoint.error();
    const DaemonEndpoint& daemon = *endpoint;
    if (daemon.target.isEmpty()) return channelError(u"the daemon address is empty"_s);

    auto pin = std::make_shared<detail::PinState>(
        m_shared->pinStore, daemon.target, daemon.certificatePem, QString::fromLatin1(kAuthority));

    // The client certificate is presented in every handshake and stands as the trusted
    // certificate. The daemon's certificate is checked by the pin verifier: against the
    // trusted certificate, else against its pin. Without a certificate the handshake
    // presents none (and a daemon that requires one refuses it).
    grpc::experimental::TlsChannelCredentialsOptions tls;
    const std::string certificate = daemon.certificatePem.toStdString();
    std::vector<grpc::experimental::IdentityKeyCertPair> identities;
    if (!daemon.certificatePem.isEmpty() && !daemon.privateKeyPem.isEmpty())
        identities.push_back({daemon.privateKeyPem.toStdString(), certificate});
    // A certificate without a key still serves as the trusted root, with no identity presented; a
    // key without a certificate is dropped and no provider is set. The credentials use only what
    // they are told to watch, hence one watch call for each kind the provider holds.
    if (!certificate.empty() || !identities.empty()) {
        tls.set_certificate_provider(
            std::make_shared<grpc::experimental::StaticDataCertificateProvider>(certificate,
                                                                                identities));
        if (!certificate.empty()) tls.watch_root_certs();
        if (!identities.empty()) tls.watch_identity_key_cert_pairs();
    }
    // gRPC's own check would refuse a certificate that the trusted one does not vouch for before
    // its pin could be compared. With both built-in checks off the decision rests on the verifier
    // set below, so these lines belong together.
    tls.set_verify_server_certs(false);
    tls.set_check_call_host(false);
    tls.set_certificate_verifier(
        grpc::experimental::ExternalCertificateVerifier::Create<detail::PinningVerifier>(pin));
    std::shared_ptr<grpc::ChannelCredentials> credentials = grpc::experimental::TlsCredentials(tls);
    if (!credentials)
        return channelError(u"cannot build the TLS credentials from the client certificate"_s);

    grpc::ChannelArguments arguments;
    arguments.SetSslTargetNameOverride(kAuthority);
    // No step from here on returns an error, so a failed build leaves m_shared as it was, and pin,
    // channel and stub change together.
    m_shared->pin = pin;
    m_shared->channel =
        grpc::CreateCustomChannel(daemon.target.toStdString(), credentials, arguments);
    m_shared->stub = std::make_unique<grpc::GenericStub>(m_shared->channel);
    // Success means that the channel exists, not that the daemon was reached: gRPC connects when a
    // call needs it, so an unreachable daemon shows up in that call.
    return {};
}

template <class Request>
QCoro::Task<RpcResult<std::optional<typename detail::Method<Request>::Reply>>> GrpcClient::call(
    Request request) {
    using Reply = detail::ReplyOf<Request>;
    constexpr detail::MethodTraits method = detail::Method<Request>::traits;
    const ExchangeLog log(request, method.logging == detail::Logging::On);
    log.sent();
    if (auto channel = ensureChannel(); !channel) {
        log.error(channel.error());
        co_return channel.error();
    }
    // Only locals after the call starts: the client may be gone before it ends.
    const std::shared_ptr<detail::ClientShared> shared = m_shared;
    const std::shared_ptr<detail::Call> running = detail::startCall(*shared, request);
    // Each reply overwrites the one before: of three the third is returned, and with none the
    // result is a success holding nothing. The lambda below refers to this local in the coroutine
    // frame, so the relay has to end before the frame does.
    std::optional<Reply> last;
    auto job = detail::relay<Reply>(shared, running, method, log, nullptr,
                                    [&last](Reply&& reply) { last = std::move(reply); });
    const std::optional<RpcError> error = co_await std::move(job);
    if (error) co_return *error;
    co_return last;
}

template <class Request>
QCoro::Task<RpcResult<typename detail::Method<Request>::Reply>> GrpcClient::callForReply(
    Request request) {
    auto job = call(std::move(request));
    auto reply = co_await std::move(job);
    if (!reply) co_return reply.error();
    // Two levels: the test above is for a failed call, this one for a call that ended well without
    // a reply.
    if (!*reply) co_return noReply(detail::Method<Request>::traits.path);
    co_return std::move(**reply);
}

QCoro::Task<RpcResult<std::vector<DetailedInfoItem>>> GrpcClient::info() {
    auto job = callForReply(InfoRequest());
    auto reply = co_await std::move(job);
    if (!reply) co_return reply.error();
    co_return std::vector<DetailedInfoItem>(reply->details().begin(), reply->details().end());
}

std::unique_ptr<LaunchStream> GrpcClient::launch(LaunchRequest request,
                                                 std::vector<MountRequest> mounts) {
    // A channel failure travels inside the stream, so the caller gets a stream object in either
    // case and no error from this method.
    std::optional<RpcError> failure;
    if (auto channel = ensureChannel(); !channel) failure = channel.error();
    return std::unique_ptr<LaunchStream>(
        new LaunchStream(m_shared, std::move(request), std::move(mounts), std::move(failure)));
}

QCoro::Task<RpcResult<std::optional<MountReply>>> GrpcClient::mount(MountRequest request) {
    return call(std::move(request));
}

QCoro::Task<RpcResult<std::optional<UmountReply>>> GrpcClient::umount(QString name,
                                                                      QString targetPath) {
    UmountRequest request;
    TargetPathInfo* target = request.add_target_paths();
    target->set_instance_name(name.toStdString());
    target->set_target_path(targetPath.toStdString());
    return call(std::move(request));
}

QCoro::Task<RpcResult<std::optional<StopReply>>> GrpcClient::stop(QStringList names) {
    return call(actionRequest<StopRequest>(names));
}

QCoro::Task<RpcResult<std::optional<StartReply>>> GrpcClient::start(QStringList names) {
    return call(actionRequest<StartRequest>(names));
}

QCoro::Task<RpcResult<std::optional<SuspendReply>>> GrpcClient::suspend(QStringList names) {
    return call(actionRequest<SuspendRequest>(names));
}

QCoro::Task<RpcResult<std::optional<DeleteReply>>> GrpcClient::purge(QStringList names) {
    return call(actionRequest<DeleteRequest>(names));
}

QCoro::Task<RpcResult<FindReply>> GrpcClient::find() {
    FindRequest request;
    request.set_show_images(true);
    request.set_show_blueprints(false);
    return callForReply(std::move(request));
}

QCoro::Task<RpcResult<std::optional<SSHInfo>>> GrpcClient::sshInfo(QString name) {
    const std::string key = name.toStdString();
    SSHInfoRequest request;
    request.add_instance_name(key);
    auto job = callForReply(std::move(request));
    auto reply = co_await std::move(job);
    if (!reply) co_return reply.error();
    const auto entry = reply->ssh_info().find(key);
    // A name absent from the map is a success holding nothing; an error means that the call failed
    // or brought no reply.
    if (entry == reply->ssh_info().end()) co_return std::optional<SSHInfo>();
    co_return std::optional<SSHInfo>(entry->second);
}

QCoro::Task<RpcResult<std::vector<NetInterface>>> GrpcClient::networks() {
    auto job = callForReply(NetworksRequest());
    auto reply = co_await std::move(job);
    if (!reply) co_return reply.error();
    co_return std::vector<NetInterface>(reply->interfaces().begin(), reply->interfaces().end());
}

QCoro::Task<RpcResult<QString>> GrpcClient::version() {
    auto job = callForReply(VersionRequest());
    auto reply = co_await std::move(job);
    if (!reply) co_return reply.error();
    co_return QString::fromStdString(reply->version());
}

QCoro::Task<RpcResult<QString>> GrpcClient::get(QString key) {
    GetRequest request;
    request.set_key(key.toStdString());
    auto job = callForReply(std::move(request));
    auto reply = co_await std::move(job);
    if (!reply) co_return reply.error();
    co_return QString::fromStdString(reply->value());
}

QCoro::Task<RpcResult<std::optional<SetReply>>> GrpcClient::set(QString key, QString value) {
    SetRequest request;
    request.set_key(key.toStdString());
    request.set_val(value.toStdString());
    return call(std::move(request));
}

QCoro::Task<RpcResult<DaemonInfoReply>> GrpcClient::daemonInfo() {
    return callForReply(DaemonInfoRequest());
}

namespace {

// Runs one instance action and keeps only its outcome.
template <class Request>
QCoro::Task<RpcResult<>> runAction(QPointer<GrpcClient> client, QStringList names,
                                   QCoro::Task<RpcResult<std::optional<detail::ReplyOf<Request>>>> (
                                       GrpcClient::*operation)(QStringList)) {
    // A bound action can outlive the client, so the guarded pointer is tested when the action
    // runs. Once the operation is started, the client is not touched again here.
    if (!client) co_return channelError(u"the daemon client is gone"_s);
    auto job = (client.data()->*operation)(std::move(names));
    auto result = co_await std::move(job);
    if (!result) co_return result.error();
    // A reply that never came also counts as success, since only the outer result is tested.
    co_return RpcResult<>();
}

}  // namespace

GrpcClient::BoundAction GrpcClient::boundAction(InstanceAction action) {
    QPointer<GrpcClient> self(this);
    switch (action) {
        case InstanceAction::Start:
            // The lambda is no coroutine itself: runAction takes self and the names by value, so
            // its frame keeps them even when the function object goes away during the wait.
            return [self](QStringList names) {
                return runAction<StartRequest>(self, std::move(names), &GrpcClient::start);
            };
        case InstanceAction::Stop:
            return [self](QStringList names) {
                return runAction<StopRequest>(self, std::move(names), &GrpcClient::stop);
            };
        case InstanceAction::Suspend:
            return [self](QStringList names) {
                return runAction<SuspendRequest>(self, std::move(names), &GrpcClient::suspend);
            };
        case InstanceAction::Purge:
            return [self](QStringList names) {
                return runAction<DeleteRequest>(self, std::move(names), &GrpcClient::purge);
            };
    }
    // Reached only for a value outside the enumerators. The empty function throws when called, so
    // a caller has to test it first.
    return {};
}

// Chooses by the reply's runtime type; a StopReply, for example, gives an empty UpdateInfo. A
// further reply type with update information needs its own line here.
UpdateInfo GrpcClient::updateInfoOf(const google::protobuf::Message& reply) {
    if (const auto* r = dynamic_cast<const VersionReply*>(&reply)) return r->update_info();
    if (const auto* r = dynamic_cast<const StartReply*>(&reply)) return r->update_info();
    if (const auto* r = dynamic_cast<const NetworksReply*>(&reply)) return r->update_info();
    if (const auto* r = dynamic_cast<const InfoReply*>(&reply)) return r->update_info();
    if (const auto* r = dynamic_cast<const LaunchReply*>(&reply)) return r->update_info();
    return {};
}

GrpcClient::EndpointProvider ffiEndpointProvider(ffi::TarnelFfi& library) {
    // The provider holds a reference, so the library must outlive every client that uses it. A
    // failed address lookup ends the attempt before the certificate pair is asked for.
    return [&library]() -> RpcResult<DaemonEndpoint> {
        const auto address = library.getServerAddress();
        if (!address) return channelError(address.error().text());
        const auto pair = library.getCertPair();
        if (!pair) return channelError(pair.error().text());
        return DaemonEndpoint{address->target(), pair->certificate, pair->key};
    };
}

}  // namespace kestrovan
