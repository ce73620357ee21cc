/*
 * Decides whether an instance's SSH host key may be used, with a pin store keyed by instance name.
 * check hands the raw key blob to the store and turns a mismatch into a message of its own, while
 * the helpers convert the store's hex digests to the form people compare. The provider hands out
 * the pins kept in the container.
 */
#include "shells/host_key_pins.h"

#include <QCryptographicHash>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace kestrovan {

namespace {

QString defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + u'/' +
           QString::fromLatin1(HostKeyPins::kFileName);
}

// The store keeps lower-case hex of the SHA-256; people compare OpenSSH's form.
QString opensshForm(const QString& hex) {
    // The hex is decoded to its 32 bytes first, as base64 of the hex text would be another string.
    // The result is 43 characters once the one trailing "=" is dropped.
    return u"SHA256:"_s +
           QString::fromLatin1(
               QByteArray::fromHex(hex.toLatin1()).toBase64(QByteArray::OmitTrailingEquals));
}

class HostKeyPinsCell : public QObject {
public:
    std::shared_ptr<HostKeyPins> pins = std::make_shared<HostKeyPins>();
};

}  // namespace

HostKeyPins::HostKeyPins(QString filePath)
    : m_store(filePath.isEmpty() ? defaultPath() : std::move(filePath),
              PinWording{u"instance host key"_s, u"the host key of instance %1"_s}) {}

QString HostKeyPins::fingerprint(const QByteArray& publicKeyBlob) {
    return opensshForm(QString::fromLatin1(
        QCryptographicHash::hash(publicKeyBlob, QCryptographicHash::Sha256).toHex()));
}

Result<> HostKeyPins::check(const QString& instance, const QByteArray& publicKeyBlob) {
    // Refused before the store sees it, so that an empty key is not pinned as the first one.
    if (publicKeyBlob.isEmpty())
        return fail(u"Instance %1 presented no SSH host key"_s.arg(instance));
    // Not PEM text, so the store takes the SHA-256 of the blob itself.
    const CertificatePinStore::Check verdict = m_store.check(instance, publicKeyBlob);
    if (verdict.accepted()) return {};
    // Without a mismatch there are no two fingerprints to show, so the store's own message is
    // passed on.
    if (!verdict.mismatch) return fail(verdict.message);
    return fail(
        u"The SSH host key of instance %1 (%2) differs from the one trusted on first use "
        u"(%3). If the instance was recreated, delete its entry in %4 to trust the new "
        u"key."_s.arg(instance, opensshForm(verdict.mismatch->presented),
                      opensshForm(verdict.mismatch->pinned), m_store.filePath()));
}

std::optional<QString> HostKeyPins::pinned(const QString& instance) const {
    const auto hex = m_store.pinnedFingerprint(instance);
    if (!hex) return std::nullopt;
    return opensshForm(*hex);
}

bool HostKeyPins::forget(const QString& instance) { return m_store.forget(instance); }

std::shared_ptr<HostKeyPins> hostKeyPinsProvider(ProviderContainer& container) {
    return container
        .kept<HostKeyPinsCell>(u"hostKeyPinsProvider"_s,
                               [] { return std::make_unique<HostKeyPinsCell>(); })
        .pins;
}

}  // namespace kestrovan
