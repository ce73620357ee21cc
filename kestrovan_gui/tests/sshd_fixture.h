#pragma once

// A real OpenSSH server on loopback, the SSH peer of the shell tests: /usr/sbin/sshd
// started as the current user on a free port with its own configuration, host key and
// authorised key in a temporary folder. The authorised key is the public half of the
// instance key that the stand-in daemon's ssh_info hands out.

#include "common/result.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <memory>

namespace kestrovan::test {

inline constexpr const char* kSshdProgram = "/usr/sbin/sshd";

class SshdFixture {
public:
    SshdFixture();
    ~SshdFixture();
    Q_DISABLE_COPY_MOVE(SshdFixture)

    // Whether this machine has the server at all (tests skip when it has not).
    static bool available();

    // Starts the server with a fresh host key (`keyType` "ed25519" or "rsa") authorising
    // `privateKeyPem`'s public half; returns once it accepts connections.
    Result<> start(const QByteArray& privateKeyPem,
                   const QString& keyType = QStringLiteral("ed25519"));
    // The same server again with another host key: the instance was recreated.
    Result<> restartWithNewHostKey(const QString& keyType = QStringLiteral("rsa"));
    void stop();

    int port() const { return m_port; }
    static QString host() { return QStringLiteral("127.0.0.1"); }
    static QString user();
    // "SHA256:..." of the current host key, as `ssh-keygen -l` prints it.
    QString hostKeyFingerprint() const;
    // The stand-in daemon's `ssh` entry of an instance served by this server.
    nlohmann::json sshEntry(const QByteArray& privateKeyPem) const;
    // The server's log (its standard error).
    QString log() const;

private:
    Result<> writeHostKey(const QString& keyType);
    Result<> launch();

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_hostKey;
    int m_port = 0;
};

}  // namespace kestrovan::test
