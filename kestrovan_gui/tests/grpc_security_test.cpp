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
QString opensslFingerprint(const std::string& certificateFile)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("x509"), QStringLiteral("-in"),
                   QString::fromStdString(std::string(KESTROVAN_TEST_CERTS_DIR) + "/" + certificateFile),
                   QStringLiteral("-noout"), QStringLiteral("-fingerprint"), QStringLiteral("-sha256")});
    if (!openssl.waitForFinished(10000))
        return {};
    const QString line = QString::fromLatin1(openssl.readAllStandardOutput()).trimmed();
    return line.section(u'=', 1).remove(u':').toLower();
}

QJsonObject pins(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(in.readAll()).object().value(QStringLiteral("pins")).toObject();
}

// Calls until the answer is not the transport's generic failure, for up to 15 s (the
// channel reconnects with the library's back-off after the daemon came back).
RpcResult<QString> versionAfterReconnect(GrpcClient& client)
{
    RpcResult<QString> result = await(client.version());
    waitUntil(
        [&] {
            result = await(client.version());
            return result.ok() || result.error().code != grpc::StatusCode::UNAVAILABLE;
        },
        15000);
    return result;
}

class Tls : public DaemonTest {};

TEST_F(Tls, ACertificateOfAnotherCaIsRefusedByTheDaemon)
{
    auto version = await(client(tcpTarget(), "rogue-client").version());
    ASSERT_FALSE(version.ok());
    EXPECT_EQ(version.error().code, grpc::StatusCode::UNAVAILABLE);
    EXPECT_TRUE(daemon->requests().empty());
}

TEST_F(Tls, NoClientCertificateIsRefusedByTheDaemon)
{
    auto version = await(client(unixTarget(), "").version());
    ASSERT_FALSE(version.ok());
    EXPECT_EQ(version.error().code, grpc::StatusCode::UNAVAILABLE);
    EXPECT_TRUE(daemon->requests().empty());
}

TEST_F(Tls, TheDaemonCertificateIsPinnedOnFirstUsePerAddress)
{
    EXPECT_FALSE(QFile::exists(pinFile()));
    ASSERT_TRUE(await(client(tcpTarget()).version()).ok());
    ASSERT_TRUE(await(client(unixTarget()).version()).ok());

    const QString expected = opensslFingerprint("server.pem");
    ASSERT_EQ(expected.size(), 64);
    EXPECT_EQ(CertificatePinStore::fingerprint(certificateBytes("server.pem")), expected);
    const QJsonObject entries = pins(pinFile());
    EXPECT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.value(tcpTarget()).toObject().value(QStringLiteral("sha256")).toString(), expected);
    EXPECT_EQ(entries.value(unixTarget()).toObject().value(QStringLiteral("sha256")).toString(), expected);
    EXPECT_FALSE(entries.value(tcpTarget()).toObject().value(QStringLiteral("pinnedAt")).toString().isEmpty());
}

TEST_F(Tls, AChangedDaemonCertificateIsRefusedUntilThePinFileIsDeleted)
{
    GrpcClient& c = client(tcpTarget());
    ASSERT_TRUE(await(c.version()).ok());

    // The daemon comes back with another certificate (of the same CA, valid for localhost).
    daemon->shutdown();
    daemon->setServerCertificate(certificate("server2.pem"), certificate("server2.key"));
    std::string error;
    ASSERT_TRUE(daemon->start(&error)) << error;
    daemon->clearRequests();

    auto refused = versionAfterReconnect(c);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, grpc::StatusCode::UNAUTHENTICATED);
    EXPECT_TRUE(refused.error().message.contains(QStringLiteral("differs from the one trusted on first use")))
        << refused.error().message.toStdString();
    EXPECT_TRUE(refused.error().message.contains(pinFile())) << refused.error().message.toStdString();
    EXPECT_TRUE(refused.error().message.contains(opensslFingerprint("server2.pem")));
    EXPECT_TRUE(daemon->requests().empty()) << "nothing was sent to the unknown daemon";

    // A new client (a new run of the GUI) refuses it too.
    auto again = versionAfterReconnect(client(tcpTarget()));
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().code, grpc::StatusCode::UNAUTHENTICATED);

    // Deleting the one file trusts the daemon's current certificate.
    ASSERT_TRUE(QFile::remove(pinFile()));
    auto trusted = versionAfterReconnect(client(tcpTarget()));
    ASSERT_TRUE(trusted.ok()) << trusted.error().toString().toStdString();
    EXPECT_EQ(pins(pinFile()).value(tcpTarget()).toObject().value(QStringLiteral("sha256")).toString(),
              opensslFingerprint("server2.pem"));
}

TEST_F(Tls, AnUnreadablePinFileRefusesTheDaemon)
{
    QDir().mkpath(QFileInfo(pinFile()).absolutePath());
    QFile file(pinFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not json");
    file.close();
    auto version = await(client(unixTarget()).version());
    ASSERT_FALSE(version.ok());
    EXPECT_EQ(version.error().code, grpc::StatusCode::UNAUTHENTICATED);
    EXPECT_TRUE(version.error().message.contains(QStringLiteral("not valid JSON")));
}

TEST(CertificatePinStore, PinsChecksAndForgets)
{
    QTemporaryDir dir;
    CertificatePinStore store(dir.filePath(QStringLiteral("sub/daemon_pins.json")));
    const QByteArray first = certificateBytes("server.pem");
    const QByteArray second = certificateBytes("server2.pem");

    EXPECT_EQ(store.pinnedFingerprint(QStringLiteral("unix:/s")), std::nullopt);
    EXPECT_EQ(store.check(QStringLiteral("unix:/s"), first).verdict, CertificatePinStore::Verdict::Pinned);
    EXPECT_EQ(store.check(QStringLiteral("unix:/s"), first).verdict, CertificatePinStore::Verdict::Matches);
    const auto mismatch = store.check(QStringLiteral("unix:/s"), second);
    EXPECT_EQ(mismatch.verdict, CertificatePinStore::Verdict::Mismatch);
    EXPECT_FALSE(mismatch.accepted());
    EXPECT_EQ(store.check(QStringLiteral("localhost:1"), second).verdict, CertificatePinStore::Verdict::Pinned);
    EXPECT_EQ(store.pinnedFingerprint(QStringLiteral("unix:/s")), CertificatePinStore::fingerprint(first));

    // The same certificate with other line breaks is the same certificate.
    QByteArray reflowed = first;
    reflowed.replace("\n", "\r\n");
    EXPECT_EQ(store.check(QStringLiteral("unix:/s"), reflowed).verdict, CertificatePinStore::Verdict::Matches);

    EXPECT_TRUE(store.forget(QStringLiteral("unix:/s")));
    EXPECT_FALSE(store.forget(QStringLiteral("unix:/s")));
    EXPECT_EQ(store.check(QStringLiteral("unix:/s"), second).verdict, CertificatePinStore::Verdict::Pinned);
    EXPECT_EQ(store.check(QStringLiteral("unix:/s"), QByteArray()).verdict, CertificatePinStore::Verdict::Failed);
}

TEST(CertificatePinStore, TheDefaultFileIsInTheSettingsFolder)
{
    EXPECT_TRUE(CertificatePinStore::defaultFilePath().endsWith(QStringLiteral("/daemon_pins.json")));
    EXPECT_TRUE(CertificatePinStore::defaultFilePath().startsWith(
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)));
}

}  // namespace
