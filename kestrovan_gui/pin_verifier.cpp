/*
 * Decides during a TLS handshake whether the daemon's certificate is accepted, and remembers why
 * not. gRPC enters through `PinningVerifier::Verify`, which passes the certificates to
 * `PinState::verify`; the other methods read or clear what a refusal left there. `m_mutex` guards
 * the last refusal and the mismatch, while the remaining members are set once in the constructor.
 * The refusal's text is also the link to failed calls: `refusalIn` looks for it in their status.
 */
#include "pin_verifier_p.h"

#include "cert_pin.h"
#include "tls_trust.h"

#include "common/result.h"

using namespace Qt::StringLiterals;

namespace kestrovan::detail {

namespace {

// Copies by length, since a `string_ref` owns nothing and need not end in a null character.
QByteArray bytesOf(const grpc::string_ref& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

PinState::PinState(std::shared_ptr<CertificatePinStore> store, QString address,
                   QByteArray trustedPem, QString hostName)
    : m_store(std::move(store)),
      m_address(std::move(address)),
      m_trustedPem(std::move(trustedPem)),
      m_hostName(std::move(hostName)) {}

grpc::Status PinState::verify(const QByteArray& certificatePem, const QByteArray& chainPem) {
    CertificatePinStore::Check check;
    try {  // nothing may escape into gRPC's thread
        if (certificateVerifies(certificatePem, chainPem, m_trustedPem, m_hostName))
            return grpc::Status::OK;
        check = m_store->check(m_address, certificatePem);
    } catch (...) {
        check = {CertificatePinStore::Verdict::Failed,
                 u"cannot check the daemon's certificate: "_s + currentExceptionFailure().message,
                 std::nullopt};
    }
    if (check.accepted()) return grpc::Status::OK;
    QMutexLocker locker(&m_mutex);
    m_lastRefusal = check.message;
    // A refusal without a mismatch leaves an earlier one in place.
    if (check.mismatch) m_mismatch = check.mismatch;
    return {grpc::StatusCode::UNAUTHENTICATED, check.message.toStdString()};
}

std::optional<PinMismatch> PinState::mismatch() const {
    std::optional<PinMismatch> mismatch;
    {
        // Locked for the copy alone, so the store is asked without holding the mutex.
        QMutexLocker locker(&m_mutex);
        mismatch = m_mismatch;
    }
    // A pin removed or replaced meanwhile (the pin file edited) ends the mismatch.
    if (!mismatch || m_store->pinnedFingerprint(m_address) != mismatch->pinned) return std::nullopt;
    return mismatch;
}

std::optional<QString> PinState::pendingRefusal() const {
    // Asked before locking: `mismatch` takes the same non-recursive mutex, and calling it under
    // the lock would deadlock. `trustPresented` keeps the same order.
    if (!mismatch()) return std::nullopt;
    QMutexLocker locker(&m_mutex);
    return m_lastRefusal;
}

void PinState::trustPresented() {
    const std::optional<PinMismatch> pending = mismatch();
    if (!pending) return;
    // Comes before the clearing, so an exception from the store leaves the mismatch pending.
    m_store->replace(m_address, pending->presented);
    QMutexLocker locker(&m_mutex);
    m_mismatch.reset();
    m_lastRefusal.clear();
}

std::optional<QString> PinState::refusalIn(const grpc::Status& status) const {
    // `verify` answers UNAUTHENTICATED, but that fails the connection, and calls on a failed
    // connection end with UNAVAILABLE.
    if (status.error_code() != grpc::StatusCode::UNAVAILABLE) return std::nullopt;
    QMutexLocker locker(&m_mutex);
    // Every string contains the empty one, so without the first test any UNAVAILABLE status would
    // pass for a refusal.
    if (m_lastRefusal.isEmpty() ||
        !QString::fromStdString(status.error_message()).contains(m_lastRefusal))
        return std::nullopt;
    return m_lastRefusal;
}

bool PinningVerifier::Verify(grpc::experimental::TlsCustomVerificationCheckRequest* request,
                             std::function<void(grpc::Status)> /*callback*/,
                             grpc::Status* syncStatus) {
    *syncStatus =
        m_state->verify(bytesOf(request->peer_cert()), bytesOf(request->peer_cert_full_chain()));
    // True tells gRPC that the check is complete and its verdict is in `syncStatus`; the callback
    // is then not used, and `Cancel` has nothing to stop.
    return true;
}

void PinningVerifier::Cancel(grpc::experimental::TlsCustomVerificationCheckRequest* /*request*/) {}

}  // namespace kestrovan::detail
