#pragma once

// Pinning of the instances' SSH host keys on first use.
//
// The daemon's SSH details carry no host key to compare the server's with, so the
// first key an instance presents is trusted and pinned under the instance's name; a
// different key later is refused with a message that names both fingerprints and the
// pin file. The pins live in `instance_host_keys.json` in the GUI's settings folder,
// kept by the same store (and with the same rules for a damaged or unwritable file)
// as the daemon certificate's pins; an instance's pin goes when the instance is
// deleted, so a new instance of the same name is trusted afresh.
//
// Fingerprints are shown as OpenSSH shows them ("SHA256:" and the unpadded base64 of
// the SHA-256 of the key blob), so that they compare with `ssh-keygen -l`.

#include "cert_pin.h"
#include "common/result.h"
#include "providers.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace kestrovan {

class HostKeyPins {
public:
    static constexpr const char* kFileName = "instance_host_keys.json";

    // `filePath` empty: QStandardPaths::AppConfigLocation + "/instance_host_keys.json".
    explicit HostKeyPins(QString filePath = {});
    Q_DISABLE_COPY_MOVE(HostKeyPins)

    // "SHA256:..." of a public key blob (the key's wire form).
    static QString fingerprint(const QByteArray& publicKeyBlob);

    // Accepts the key the instance presents when it is the pinned one or the first one
    // (which is then pinned). Safe from any thread: sessions check from their workers.
    Result<> check(const QString& instance, const QByteArray& publicKeyBlob);
    // The pinned fingerprint ("SHA256:..."), if any.
    std::optional<QString> pinned(const QString& instance) const;
    // Forgets the pin of a deleted instance; true when there was one.
    bool forget(const QString& instance);

    QString filePath() const { return m_store.filePath(); }

private:
    CertificatePinStore m_store;
};

// The GUI's one store of host-key pins.
std::shared_ptr<HostKeyPins> hostKeyPinsProvider(ProviderContainer& container);

}  // namespace kestrovan
