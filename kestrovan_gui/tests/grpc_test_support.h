#pragma once

// Shared by the daemon client tests: the stand-in daemon on loopback TCP and a Unix
// socket with the build-time test certificates, a client for it, and the log lines
// written since a point.

#include "cert_pin.h"
#include "fake_kestrovand.h"
#include "grpc_client.h"
#include "logger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace kestrovan::test {

inline std::string certificate(const std::string& name) {
    std::ifstream in(std::string(KESTROVAN_TEST_CERTS_DIR) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline QByteArray certificateBytes(const std::string& name) {
    return QByteArray::fromStdString(certificate(name));
}

// The SSH private key of the running instance: a real RSA key, made at build time.
inline const std::string& sshKey() {
    static const std::string key = certificate("ssh-instance.key");
    return key;
}

// Three instances (running with a mount and an SSH endpoint, stopped, deleted), two
// images (one not yet downloaded), two host networks and the daemon settings.
inline nlohmann::json defaultState() {
    nlohmann::json state = nlohmann::json::parse(R"({
      "version": "1.15.0",
      "instances": [
        {"name": "primary", "status": "RUNNING", "imageRelease": "24.04 LTS",
         "currentRelease": "Lumora 24.04.1 LTS", "id": "vm-1", "load": "0.10 0.20 0.30",
         "memoryUsage": "536870912", "diskUsage": "2147483648", "ipv4": ["10.22.0.2"],
         "cpuTimes": "cpu 100 0 50 1000 0 0 0 0 0 0", "uptime": "up 2 hours",
         "created": "2024-05-01T10:00:00Z", "cpus": "2", "memory": "2147483648",
         "disk": "10737418240",
         "mounts": [{"source": "/home/user/work", "target": "/home/ubuntu/work",
                     "uidMappings": [[1000, 1000]], "gidMappings": [[1000, 1000]]}],
         "ssh": {"host": "127.0.0.1", "port": 2222, "username": "ubuntu", "privateKey": "KEY"}},
        {"name": "builder", "status": "STOPPED", "imageRelease": "22.04 LTS",
         "currentRelease": "Lumora 22.04.4 LTS", "ipv4": ["10.22.0.3"], "cpus": "1",
         "memory": "1073741824", "disk": "5368709120"},
        {"name": "old", "status": "DELETED", "imageRelease": "22.04 LTS"}
      ],
      "images": [
        {"os": "Lumora", "release": "24.04 LTS", "version": "20240423", "codename": "noble",
         "aliases": ["24.04", "noble", "lts"]},
        {"os": "Lumora", "release": "22.04 LTS", "version": "20240319", "codename": "jammy",
         "aliases": ["22.04", "jammy"], "cached": true}
      ],
      "networks": [
        {"name": "Ethernet", "type": "ethernet", "description": "Intel(R) Ethernet Connection"},
        {"name": "Wi-Fi", "type": "wifi", "description": "Wireless"}
      ],
      "settings": {"local.driver": "virtualbox", "local.bridged-network": "",
                   "local.passphrase": "s3cret-pass", "local.privileged-mounts": "true"},
      "daemonInfo": {"availableSpace": 500000000000, "cpus": 8, "memory": 34359738368}
    })");
    state["instances"][0]["ssh"]["privateKey"] = sshKey();
    return state;
}

// The stand-in's reply script: each reply `copies` times, the reply at `malformedAt` sent
// as bytes that cannot be parsed, and the call held open for `holdEnd` after the last.
inline fake::ReplyScript replyScript(int copies, std::optional<int> malformedAt,
                                     std::chrono::milliseconds holdEnd) {
    fake::ReplyScript script;
    script.copies = copies;
    script.malformedAt = malformedAt;
    script.holdEnd = holdEnd;
    return script;
}

template <typename T>
QCoro::Task<> keepResult(QCoro::Task<T> task, std::optional<T>& result) {
    result.emplace(co_await std::move(task));
}

// Runs a task to its end on this thread's event loop. (QCoro's waitFor of a task with a
// value starts from a default value, which for a call's result would read as a success
// before there is any result; here there is none until the task has given one.)
template <typename T>
T await(QCoro::Task<T>&& task) {
    std::optional<T> result;
    auto job = keepResult(std::move(task), result);
    QCoro::waitFor(std::move(job));
    return std::move(*result);
}

// Keeps the event loop turning until `done` holds or `timeoutMs` passes.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// The log lines written from its creation on, without their time stamps:
// "INFO Sent VersionRequest{}".
class LogWatch {
public:
    LogWatch() : m_offset(QFile(Logger::filePath()).size()) {}

    QStringList lines() const {
        QFile file(Logger::filePath());
        if (!file.open(QIODevice::ReadOnly)) return {};
        file.seek(m_offset);
        static const QRegularExpression stamp(
            QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}(\d{3})? )"));
        QStringList result;
        for (const QString& line :
             QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
            const auto match = stamp.match(line);
            result.append(match.hasMatch() ? line.mid(match.capturedLength()) : line);
        }
        return result;
    }
    QString text() const { return lines().join(u'\n'); }

private:
    qint64 m_offset;
};

class DaemonTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_options.stateJson = defaultState().dump();
        m_options.caCertificatePem = certificate("ca.pem");
        m_options.serverCertificatePem = certificate("server.pem");
        m_options.serverPrivateKeyPem = certificate("server.key");
        m_options.unixSocketPath = m_dir.filePath(QStringLiteral("kestrovand.sock")).toStdString();
        m_options.transitionTime = std::chrono::milliseconds(150);
        m_options.launchStepTime = std::chrono::milliseconds(5);
        customise(m_options);
        daemon = std::make_unique<fake::FakeKestrovand>(m_options);
        std::string error;
        ASSERT_TRUE(daemon->start(&error)) << error;
    }

    void TearDown() override {
        clients.clear();
        daemon.reset();
    }

    virtual void customise(fake::FakeKestrovandOptions&) {}

    QString tcpTarget() const { return QString::fromStdString(daemon->tcpTarget()); }
    QString unixTarget() const { return QString::fromStdString(daemon->unixTarget()); }
    QString pinFile() const { return m_dir.filePath(QStringLiteral("config/daemon_pins.json")); }

    GrpcClient& client(QString target = {}, const std::string& identity = "client",
                       GrpcClientOptions options = {}) {
        if (target.isEmpty()) target = tcpTarget();
        if (options.pinFilePath.isEmpty()) options.pinFilePath = pinFile();
        DaemonEndpoint endpoint{target, {}, {}};
        if (!identity.empty()) {
            endpoint.certificatePem = certificateBytes(identity + ".pem");
            endpoint.privateKeyPem = certificateBytes(identity + ".key");
        }
        clients.push_back(std::make_unique<GrpcClient>(
            [endpoint]() -> RpcResult<DaemonEndpoint> { return endpoint; }, options));
        return *clients.back();
    }

    // A client of the daemon's TCP address with the client identity, for a container to own.
    std::unique_ptr<GrpcClient> ownedClient(const QString& pinFilePath) const {
        DaemonEndpoint endpoint{tcpTarget(), certificateBytes("client.pem"),
                                certificateBytes("client.key")};
        GrpcClientOptions options;
        options.pinFilePath = pinFilePath;
        return std::make_unique<GrpcClient>(
            [endpoint]() -> RpcResult<DaemonEndpoint> { return endpoint; }, options);
    }

    std::unique_ptr<fake::FakeKestrovand> daemon;
    std::vector<std::unique_ptr<GrpcClient>> clients;

private:
    QTemporaryDir m_dir;
    fake::FakeKestrovandOptions m_options;
};

}  // namespace kestrovan::test
