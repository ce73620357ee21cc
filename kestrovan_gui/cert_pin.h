#pragma once

// Pinning of the daemon's TLS certificate on first use.
//
// A daemon certificate that verifies against the certificate the channel trusts needs
// no pin (tls_trust.h). Any other certificate is not accepted whatever it is: the GUI
// trusts the certificate it sees on its first connection to a daemon address and
// refuses a different one later, with a clear error. The pins live in one JSON file
// in the GUI's settings folder (`daemon_pins.json`); deleting that file (or the entry
// of one address) makes the GUI trust the daemon's current certificate again.
//
// The file never locks the user out: one that is damaged or cannot be written costs a
// warning in the log, and the pin is held in memory for the run (a damaged file is
// rewritten). The pins of the run are kept in memory too, so that a changed
// certificate stays refused while the file cannot say otherwise.
//
// File form:
//   {"version": 1,
//    "pins": {"<daemon address>": {"sha256": "<hex of the leaf certificate's DER>",
//                                  "pinnedAt": "<ISO 8601 UTC>"}}}
// The fingerprint is that of `openssl x509 -noout -fingerprint -sha256` (without the
// colons, in lower case).

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

#include <optional>

namespace kestrovan {

// A daemon whose certificate differs from its pin: the address and both fingerprints.
struct PinMismatch {
    QString address;
    QString pinned;
    QString presented;
    bool operator==(const PinMismatch&) const = default;
};

// How the log names the pins and one pinned item: "cannot read the <pins> pins in
// <file>", "<pinned with the key> is pinned for this run only".
struct PinWording {
    QString pins = QStringLiteral("daemon certificate");
    QString pinned = QStringLiteral("the certificate of the daemon at %1");
};

class CertificatePinStore {
public:
    static constexpr const char* kFileName = "daemon_pins.json";

    // `filePath` empty: the default file (`defaultFilePath`). Another use of the same
    // trust-on-first-use rule (the instances' SSH host keys) gives its own file and wording.
    explicit CertificatePinStore(QString filePath = {}, PinWording wording = {});
    Q_DISABLE_COPY_MOVE(CertificatePinStore)

    // QStandardPaths::AppConfigLocation + "/daemon_pins.json".
    static QString defaultFilePath();

    // SHA-256 of the certificate's DER bytes (decoded from the first PEM block),
    // lower-case hex; of the bytes as given when they hold no PEM block.
    static QString fingerprint(const QByteArray& certificatePem);

    enum class Verdict {
        Pinned,    // first use of the address: the certificate is now pinned
        Matches,   // the certificate is the pinned one
        Mismatch,  // another certificate is pinned for the address: refuse it
        Failed,    // the daemon presented no certificate: refuse
    };
    struct Check {
        Verdict verdict = Verdict::Failed;
        QString message = {};  // the error text for Mismatch and Failed
        std::optional<PinMismatch> mismatch = std::nullopt;  // for Mismatch
        bool accepted() const { return verdict == Verdict::Pinned || verdict == Verdict::Matches; }
    };

    // Checks the peer's leaf certificate for `address` and pins it on first use.
    // Safe from any thread (gRPC calls it from its own threads).
    Check check(const QString& address, const QByteArray& certificatePem);

    // The pin that a check of `address` would hold the certificate to.
    std::optional<QString> pinnedFingerprint(const QString& address) const;
    // Forgets the pin of one address; true when there was one.
    bool forget(const QString& address);
    // Pins `fingerprint` for `address` in place of any earlier pin (the user trusted a
    // new certificate). Held for the run even when the file cannot be written.
    void replace(const QString& address, const QString& fingerprint);

    QString filePath() const { return m_filePath; }

private:
    struct Loaded;
    enum class FileState { Read, Absent, Damaged, Unreadable };
    // A pin of this run; `persisted` while the file holds it too.
    struct MemoryPin {
        QString fingerprint;
        bool persisted = false;
    };

    FileState load(Loaded& loaded, QString* problem) const;
    bool save(const Loaded& loaded, QString* error) const;
    std::optional<QString> pinOf(const QString& address, FileState state,
                                 const Loaded& loaded) const;
    // Holds `fingerprint` for the run and writes it to the file (under the lock).
    void pin(const QString& address, const QString& fingerprint, FileState state, Loaded& loaded,
             const QString& problem);

    QString m_filePath;
    PinWording m_wording;
    mutable QMutex m_mutex;
    QHash<QString, MemoryPin> m_memory;
};

}  // namespace kestrovan
