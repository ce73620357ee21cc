#pragma once

// The channel's check of the daemon's certificate, run by gRPC in every TLS handshake:
// a certificate that verifies against the trusted certificate is accepted as it is;
// any other is held to its pin (cert_pin.h). Private to the client.

#include "cert_pin.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <grpcpp/security/tls_certificate_verifier.h>
#include <grpcpp/support/status.h>

#include <memory>
#include <optional>

namespace kestrovan::detail {

// What the certificate check shares with the calls of its channel: the text of its last
// refusal. gRPC passes that text on in the status of the calls that the refused
// connection fails, so a call's failure is the refusal exactly while the status says
// so; a later failure of another kind (the daemon gone) reports itself.
class PinState {
public:
    PinState(std::shared_ptr<CertificatePinStore> store, QString address, QByteArray trustedPem,
             QString hostName);

    // The verdict on the daemon's leaf certificate and the chain it sent.
    grpc::Status verify(const QByteArray& certificatePem, const QByteArray& chainPem);
    // The refusal that a failed call's status reports, if it reports one.
    std::optional<QString> refusalIn(const grpc::Status& status) const;

    const QString& address() const { return m_address; }
    // The last refusal of a certificate that differs from its pin, while that pin holds.
    std::optional<PinMismatch> mismatch() const;
    // The refusal's text while `mismatch` holds: what every call gets meanwhile.
    std::optional<QString> pendingRefusal() const;
    // The user chose: the presented certificate becomes the pin.
    void trustPresented();

private:
    std::shared_ptr<CertificatePinStore> m_store;
    QString m_address;
    QByteArray m_trustedPem;
    QString m_hostName;
    mutable QMutex m_mutex;
    QString m_lastRefusal;
    std::optional<PinMismatch> m_mismatch;
};

class PinningVerifier final : public grpc::experimental::ExternalCertificateVerifier {
public:
    explicit PinningVerifier(std::shared_ptr<PinState> state) : m_state(std::move(state)) {}

    // Synchronous, on gRPC's thread.
    bool Verify(grpc::experimental::TlsCustomVerificationCheckRequest* request,
                std::function<void(grpc::Status)> callback, grpc::Status* syncStatus) override;
    void Cancel(grpc::experimental::TlsCustomVerificationCheckRequest* request) override;

private:
    std::shared_ptr<PinState> m_state;
};

}  // namespace kestrovan::detail
