// The TLS side of the daemon client: the daemon refuses a wrong or absent client
// certificate; the daemon's certificate is pinned on first use per address and a
// changed one is refused with a clear error until the pin file is deleted.

#include "grpc_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace kestrovan;
using namespace kestrovan::test;
using namespace std::chrono_literals;

namespace {

// The fingerprint as `openssl x509 -fingerprint -sha256` prints it, without colons.
QString opensslFingerprint(const std::string& certificateFile) {
    // The tool prints one line such as `sha256 Fingerprint=AB:CD:...`. Taking the part after `=`,
    // dropping the colons and lowering the case gives `abcd...`, 64 hex digits for the 32 bytes of
    // a SHA-256. This keeps the expected value independent of the client's own hashing.
    QProcess openssl;
    openssl.start(
        QStringLiteral("openssl"),
        {QStringLiteral("x509"), QStringLiteral("-in"),
         QString::fromStdString(std::string(KESTROVAN_TEST_CERTS_DIR) + "/" + certificateFile),
         QStringLiteral("-noout"), QStringLiteral("-fingerprint"), QStringLiteral("-sha256")});
    // If the tool is missing or takes longer than 10 s, the result is an empty string and not a
    // test failure.
    if (!openssl.waitForFinished(10000)) return {};
    const QString line = QString::fromLatin1(openssl.readAllStandardOutput()).trimmed();
    return line.section(u'=', 1).remove(u':').toLower();
}

// Reads the `pins` object, keyed by address. A file that can't be opened, isn't valid JSON or has
// no such member gives an empty object, so callers can't tell these cases apart.
QJsonObject pins(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(in.readAll()).object().value(QStringLiteral("pins")).toObject();
}

// Calls until the answer is not the transport's generic failure, for up to 15 s (the
// channel reconnects with the library's back-off after the daemon came back).
RpcResult<QString> versionAfterReconnect(GrpcClient& client) {
    RpcResult<QString> result = await(client.version());
    waitUntil(
        [&] {
            // Each attempt replaces the result, so after the time limit the caller gets the last
            // failure and its own assertion reports it. Any code other than UNAVAILABLE ends the
            // wait at once, which is how a pin refusal (UNAUTHENTICATED) reaches the tests.
            result = await(client.version());
            return result.has_value() || result.error().code != grpc::StatusCode::UNAVAILABLE;
        },
        15000);
    return result;
}

class Tls : public DaemonTest {};

TEST_F(Tls, ACertificateOfAnotherCaIsRefusedByTheDaemon) {
    auto version = await(client(tcpTarget(), "rogue-client").version());
    ASSERT_FALSE(version.has_value());
    EXPECT_EQ(version.error().code, grpc::StatusCode::UNAVAILABLE);
    // The failed call alone would not show who stopped it or when; the empty list shows that no
    // request got through to the daemon's handlers.
    EXPECT_TRUE(daemon->requests().empty());
}

TEST_F(Tls, NoClientCertificateIsRefusedByTheDaemon) {
    // The empty name selects no client certificate. Using the Unix socket here shows that a local
    // connection has to present one too.
    auto version = await(client(unixTarget(), "").version());
    ASSERT_FALSE(version.has_value());
    EXPECT_EQ(version.error().code, grpc::StatusCode::UNAVAILABLE);
    EXPECT_TRUE(daemon->requests().empty());
}

TEST_F(Tls, TheDaemonCertificateIsPinnedOnFirstUsePerAddress) {
    // The pins checked below must come from the two calls that follow, so no file may exist
    // beforehand.
    EXPECT_FALSE(QFile::exists(pinFile()));
    ASSERT_TRUE(await(client(tcpTarget()).version()).has_value());
    ASSERT_TRUE(await(client(unixTarget()).version()).has_value());

    const QString expected = opensslFingerprint("server.pem");
    // Guards the comparisons below: a missing JSON entry reads as an empty string and would equal
    // an empty fingerprint from a failed openssl run.
    ASSERT_EQ(expected.size(), 64);
    EXPECT_EQ(CertificatePinStore::fingerprint(certificateBytes("server.pem")), expected);
    const QJsonObject entries = pins(pinFile());
    // One daemon with one certificate still gives two entries, because the address is the key and
    // not the certificate.
    EXPECT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.value(tcpTarget()).toObject().value(QStringLiteral("sha256")).toString(),
              expected);
    EXPECT_EQ(entries.value(unixTarget()).toObject().value(QStringLiteral("sha256")).toString(),
              expected);
    EXPECT_FALSE(entries.value(tcpTarget())
                     .toObject()
                     .value(QStringLiteral("pinnedAt"))
                     .toString()
                     .isEmpty());
}

TEST_F(Tls, AChangedDaemonCertificateIsRefusedUntilThePinFileIsDeleted) {
    // The same client is kept across the restart, so the refusal is first tested on a channel that
    // had already connected successfully.
    GrpcClient& c = client(tcpTarget());
    ASSERT_TRUE(await(c.version()).has_value());

    // The daemon comes back with another certificate (of the same CA, valid for localhost).
    daemon->shutdown();
    // The certificate is swapped between shutdown and start, so the restarted daemon presents the
    // new one from its first handshake.
    daemon->setServerCertificate(certificate("server2.pem"), certificate("server2.key"));
    std::string error;
    ASSERT_TRUE(daemon->start(&error)) << error;
    // Drops the request recorded by the first, accepted call; otherwise the check for an empty
    // list further down would fail.
    daemon->clearRequests();

    auto refused = versionAfterReconnect(c);
    ASSERT_FALSE(refused.has_value());
    // The code separates the two kinds of refusal: UNAUTHENTICATED is the client rejecting the
    // daemon's pin, while UNAVAILABLE is what the tests above get when the daemon rejects the
    // client.
    EXPECT_EQ(refused.error().code, grpc::StatusCode::UNAUTHENTICATED);
    EXPECT_TRUE(refused.error().message.contains(
        QStringLiteral("differs from the one trusted on first use")))
        << refused.error().message.toStdString();
    // The user has to delete this file to accept the new certificate, so the message must give its
    // path, along with the new fingerprint to compare.
    EXPECT_TRUE(refused.error().message.contains(pinFile()))
        << refused.error().message.toStdString();
    EXPECT_TRUE(refused.error().message.contains(opensslFingerprint("server2.pem")));
    EXPECT_TRUE(daemon->requests().empty()) << "nothing was sent to the unknown daemon";

    // A new client (a new run of the GUI) refuses it too.
    auto again = versionAfterReconnect(client(tcpTarget()));
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().code, grpc::StatusCode::UNAUTHENTICATED);

    // Deleting the one file trusts the daemon's current certificate.
    ASSERT_TRUE(QFile::remove(pinFile()));
    auto trusted = versionAfterReconnect(client(tcpTarget()));
    ASSERT_TRUE(trusted.has_value()) << trusted.error().toString().toStdString();
    EXPECT_EQ(
        pins(pinFile()).value(tcpTarget()).toObject().value(QStringLiteral("sha256")).toString(),
        opensslFingerprint("server2.pem"));
}

// Creates the parent folder first, since a test may write the pin file before any client has done
// so. The function returns void because ASSERT_TRUE needs that; a failure there leaves only this
// helper, and the calling test runs on, marked as failed.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Gives an empty string when the file, the address or the field is missing.
QString pinnedFingerprint(const QString& file, const QString& address) {
    return pins(file).value(address).toObject().value(QStringLiteral("sha256")).toString();
}

// Restarts the daemon with the second certificate of the same CA.
void renewDaemonCertificate(fake::FakeKestrovand& daemon) {
    daemon.shutdown();
    daemon.setServerCertificate(certificate("server2.pem"), certificate("server2.key"));
    std::string error;
    ASSERT_TRUE(daemon.start(&error)) << error;
}

TEST_F(Tls, ADamagedPinFileCostsAWarningAndIsRewritten) {
    writeFile(pinFile(), "not json");
    // The log is watched only after the damaged file is in place and before the first call, so the
    // warning falls within the watched span.
    LogWatch log;
    auto version = await(client(unixTarget()).version());
    ASSERT_TRUE(version.has_value()) << version.error().toString().toStdString();
    EXPECT_TRUE(log.text().contains(QStringLiteral("WARNING "))) << log.text().toStdString();
    EXPECT_TRUE(log.text().contains(pinFile())) << log.text().toStdString();
    EXPECT_EQ(pinnedFingerprint(pinFile(), unixTarget()), opensslFingerprint("server.pem"));
}

TEST_F(Tls, AnUnwritablePinFileCostsAWarningAndThePinHoldsForTheRun) {
    QTemporaryDir dir;
    // A regular file stands where the pin path needs a folder, so creating the pin file fails
    // whatever permissions the test runs with.
    writeFile(dir.filePath(QStringLiteral("not-a-folder")),
              "a file where the pin folder should be");
    GrpcClientOptions options;
    options.pinFilePath = dir.filePath(QStringLiteral("not-a-folder/daemon_pins.json"));
    GrpcClient& c = client(tcpTarget(), "client", options);
    LogWatch log;
    auto version = await(c.version());
    ASSERT_TRUE(version.has_value()) << version.error().toString().toStdString();
    EXPECT_TRUE(log.text().contains(QStringLiteral("WARNING "))) << log.text().toStdString();

    renewDaemonCertificate(*daemon);
    // With no file on disk, the pin can only live in the client's memory, so this must be the same
    // client that made the first call.
    auto refused = versionAfterReconnect(c);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, grpc::StatusCode::UNAUTHENTICATED);
}

TEST_F(Tls, AChangedCertificateStaysRefusedWhenThePinFileIsDamagedMeanwhile) {
    GrpcClient& c = client(tcpTarget());
    ASSERT_TRUE(await(c.version()).has_value());
    // Damage before the first connection leads to a fresh pin, as tested above. Here the client
    // has already pinned the daemon, and losing the file's content must not make it accept the new
    // certificate.
    writeFile(pinFile(), "{ damaged");
    renewDaemonCertificate(*daemon);
    auto refused = versionAfterReconnect(c);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, grpc::StatusCode::UNAUTHENTICATED);
}

TEST_F(Tls, ARefusalIsReportedOnlyWhileItHolds) {
    GrpcClient& c = client(tcpTarget());
    ASSERT_TRUE(await(c.version()).has_value());
    renewDaemonCertificate(*daemon);
    auto refused = versionAfterReconnect(c);
    ASSERT_FALSE(refused.has_value());
    ASSERT_EQ(refused.error().code, grpc::StatusCode::UNAUTHENTICATED);

    // The daemon goes away: nothing is sent until the user chose, so the refusal stands.
    daemon->shutdown();
    // With the daemon stopped, a real connection attempt would end in UNAVAILABLE. Still getting
    // UNAUTHENTICATED shows that the refusal is answered without one.
    const auto waiting = await(c.version());
    ASSERT_FALSE(waiting.has_value());
    EXPECT_EQ(waiting.error().code, grpc::StatusCode::UNAUTHENTICATED);
    // The empty fallback turns a missing mismatch into a failed comparison instead of an access to
    // an empty optional.
    EXPECT_EQ(c.pinMismatch().value_or(PinMismatch{}).address, tcpTarget());

    // The pin deleted: the refusal no longer holds, and the failure to connect reports itself.
    ASSERT_TRUE(QFile::remove(pinFile()));
    RpcResult<QString> down = await(c.version());
    EXPECT_TRUE(waitUntil(
        [&] {
            // Waits for the opposite of versionAfterReconnect: UNAVAILABLE is the goal here, and
            // the stale refusal is what has to go away. The result is declared outside the lambda
            // so the checks below see the last attempt.
            down = await(c.version());
            return !down.has_value() && down.error().code == grpc::StatusCode::UNAVAILABLE;
        },
        15000))
        << down.error().toString().toStdString();
    EXPECT_FALSE(down.error().message.contains(QStringLiteral("differs from the one trusted")));
    EXPECT_FALSE(c.pinMismatch().has_value());

    // It comes back with the changed certificate, which is now pinned on first use.
    std::string error;
    // No certificate is set again, so the daemon still uses the second one from
    // renewDaemonCertificate.
    ASSERT_TRUE(daemon->start(&error)) << error;
    auto again = versionAfterReconnect(c);
    EXPECT_TRUE(again.has_value()) << again.error().toString().toStdString();
}

// One self-signed certificate serves both sides: the daemon's certificate verifies
// against the certificate that the channel trusts.
class TrustedDaemon : public DaemonTest {
protected:
    void customise(fake::FakeKestrovandOptions& options) override {
        options.caCertificatePem = certificate("shared.pem");
        options.serverCertificatePem = certificate("shared.pem");
        options.serverPrivateKeyPem = certificate("shared.key");
    }
};

TEST_F(TrustedDaemon, IsAcceptedWithoutAPin) {
    // Another certificate pinned for the address does not matter, and nothing is pinned.
    const QString otherPin = QString(64, u'0');
    // The false pin has the length of a real fingerprint but matches no test certificate. If the
    // client consulted it, the TCP call below would be refused as a mismatch.
    writeFile(
        pinFile(),
        QJsonDocument(
            QJsonObject{
                {QStringLiteral("version"), 1},
                {QStringLiteral("pins"),
                 QJsonObject{{tcpTarget(), QJsonObject{{QStringLiteral("sha256"), otherPin}}}}}})
            .toJson());
    auto overTcp = await(client(tcpTarget(), "shared").version());
    ASSERT_TRUE(overTcp.has_value()) << overTcp.error().toString().toStdString();
    auto overUnix = await(client(unixTarget(), "shared").version());
    ASSERT_TRUE(overUnix.has_value()) << overUnix.error().toString().toStdString();
    // The false pin is neither corrected nor removed, and the Unix address gets no entry: a daemon
    // verified through the trusted certificate leaves the file alone.
    EXPECT_EQ(pinnedFingerprint(pinFile(), tcpTarget()), otherPin);
    EXPECT_FALSE(pins(pinFile()).contains(unixTarget()));
}

TEST(CertificatePinStore, PinsChecksAndForgets) {
    QTemporaryDir dir;
    // The `sub` folder does not exist yet, so the store starts without a file or a folder for it.
    CertificatePinStore store(dir.filePath(QStringLiteral("sub/daemon_pins.json")));
    const QByteArray first = certificateBytes("server.pem");
    const QByteArray second = certificateBytes("server2.pem");

    EXPECT_EQ(store.pinnedFingerprint(QStringLiteral("unix:/s")), std::nullopt);
    EXPECT_EQ(store.check(QStringLiteral("unix:/s"), first).verdict,
              CertificatePinStore::Verdict::Pinned);
    EXPECT_EQ(store.check(QStringLiteral("unix:/s"), first).verdict,
              CertificatePinStore::Verdict::Matches);
    // A mismatch must not replace the pin. The later lookup for this address still returns the
    // first fingerprint, even after the second certificate has been pinned for another address.
    const auto mismatch = store.check(QStringLiteral("unix:/s"), second);
    EXPECT_EQ(mismatch.verdict, CertificatePinStore::Verdict::Mismatch);
    EXPECT_FALSE(mismatch.accepted());
    EXPECT_EQ(store.check(QStringLiteral("localhost:1"), second).verdict,
              CertificatePinStore::Verdict::Pinned);
    EXPECT_EQ(store.pinnedFingerprint(QStringLiteral("unix:/s")),
              CertificatePinStore::fingerprint(first));

    // The same certificate with other line breaks is the same certificate.
    QByteArray reflowed = first;
    // The fingerprint covers the decoded certificate and not the PEM text, so changing LF to CRLF
    // alters the bytes but not the verdict.
    reflowed.replace("\n", "\r\n");
    EXPECT_EQ(store.check(QStringLiteral("unix:/s"), reflowed).verdict,
              CertificatePinStore::Verdict::Matches);

    // The return value tells whether there was a pin to remove, so the second call gives false.
    // Afterwards the address counts as new, and the certificate refused above is pinned.
    EXPECT_TRUE(store.forget(QStringLiteral("unix:/s")));
    EXPECT_FALSE(store.forget(QStringLiteral("unix:/s")));
    EXPECT_EQ(store.check(QStringLiteral("unix:/s"), second).verdict,
              CertificatePinStore::Verdict::Pinned);
    // Empty input gives Failed and not Mismatch, although a pin exists for the address: without a
    // certificate there is nothing to compare.
    EXPECT_EQ(store.check(QStringLiteral("unix:/s"), QByteArray()).verdict,
              CertificatePinStore::Verdict::Failed);
}

TEST(CertificatePinStore, TheDefaultFileIsInTheSettingsFolder) {
    EXPECT_TRUE(
        CertificatePinStore::defaultFilePath().endsWith(QStringLiteral("/daemon_pins.json")));
    // Only the start and the end of the path are checked, so folders in between are left open.
    EXPECT_TRUE(CertificatePinStore::defaultFilePath().startsWith(
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)));
}

}  // namespace
