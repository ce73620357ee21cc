// The SSH session worker against a real sshd on loopback: the shell's pseudo-terminal,
// input and size changes through the input port, the end of the shell, the host-key pin,
// and the failures of the set-up.

#include "grpc_test_support.h"
#include "shells/host_key_pins.h"
#include "shells/ssh_worker.h"
#include "sshd_fixture.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace kestrovan::test {
namespace {

constexpr int kIoDeadlineMs = 20000;

// One worker and everything it sent, received on this (the UI) thread.
struct WorkerRun {
    WorkerRun(SshShellInfo info) : worker(std::make_unique<SshWorker>(std::move(info))) {
        QObject::connect(worker.get(), &SshWorker::output, &receiver,
                         [this](const QByteArray& chunk) { output += chunk; });
        QObject::connect(worker.get(), &SshWorker::ended, &receiver, [this] { ++ends; });
        QObject::connect(worker.get(), &SshWorker::failed, &receiver,
                         [this](const QString& error, const QString& stack) {
                             errors.append(error);
                             stacks.append(stack);
                         });
        QObject::connect(worker.get(), &SshWorker::hostKeyRefused, &receiver,
                         [this](const QString& message) { refusals.append(message); });
        QObject::connect(worker.get(), &SshWorker::finished, &receiver,
                         [this] { finished = true; });
        worker->start();
    }
    // Waits until the output holds `text`.
    bool sees(const QString& text) {
        return waitUntil([&] { return QString::fromUtf8(output).contains(text); }, kIoDeadlineMs);
    }
    bool ends_() {
        return waitUntil([&] { return finished; }, kIoDeadlineMs);
    }

    QObject receiver;
    std::unique_ptr<SshWorker> worker;
    QByteArray output;
    int ends = 0;
    QStringList errors;
    QStringList stacks;
    QStringList refusals;
    bool finished = false;
};

class SshSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!SshdFixture::available())
            GTEST_SKIP() << kSshdProgram << " is not installed (package openssh-server)";
        ASSERT_TRUE(m_pinsDir.isValid());
        pins = std::make_shared<HostKeyPins>(m_pinsDir.filePath(QStringLiteral("pins.json")));
        const auto started = sshd.start(QByteArray::fromStdString(sshKey()));
        ASSERT_TRUE(started) << started.error().message.toStdString();
    }

    SshShellInfo info(const std::string& key = sshKey()) const {
        SshShellInfo start;
        start.ssh.set_host(SshdFixture::host().toStdString());
        start.ssh.set_port(sshd.port());
        start.ssh.set_username(SshdFixture::user().toStdString());
        start.ssh.set_priv_key_base64(key);
        start.instance = QStringLiteral("alpha");
        start.hostKeys = pins;
        return start;
    }

    SshdFixture sshd;
    std::shared_ptr<HostKeyPins> pins;

private:
    QTemporaryDir m_pinsDir;
};

TEST_F(SshSessionTest, TypedInputReachesTheShellAndItsOutputComesBack) {
    WorkerRun run(info());
    run.worker->post(QByteArray("echo hi-$((40+2))\r"));
    EXPECT_TRUE(run.sees(QStringLiteral("hi-42"))) << run.output.toStdString();
    // Text is sent as UTF-8.
    run.worker->post(QStringLiteral("echo \u4f60\u597d-$((1+1))\r"));
    EXPECT_TRUE(run.sees(QStringLiteral("\u4f60\u597d-2"))) << run.output.toStdString();
    EXPECT_TRUE(run.errors.isEmpty());
}

TEST_F(SshSessionTest, ThePseudoTerminalIsXterm256At80By24UntilASizeChangeOfFourIntegers) {
    WorkerRun run(info());
    run.worker->post(QByteArray("echo T=$TERM; stty size | sed 's/^/size=/'\r"));
    EXPECT_TRUE(run.sees(QStringLiteral("T=xterm-256color"))) << run.output.toStdString();
    EXPECT_TRUE(run.sees(QStringLiteral("size=24 80"))) << run.output.toStdString();

    // Lists of another length or holding a non-integer, and other values, change nothing.
    for (const QVariant& ignored :
         {QVariant(QVariantList{100, 30, 0}), QVariant(QVariantList{100, 30, 0, 0, 0}),
          QVariant(QVariantList{100, QStringLiteral("30"), 0, 0}),
          QVariant(QVariantList{100.0, 30, 0, 0}), QVariant(42), QVariant()})
        run.worker->post(ignored);
    run.worker->post(QByteArray("stty size | sed 's/^/still=/'\r"));
    EXPECT_TRUE(run.sees(QStringLiteral("still=24 80"))) << run.output.toStdString();

    run.worker->post(QVariantList{100, 30, 800, 600});
    run.worker->post(QByteArray("stty size | sed 's/^/now=/'\r"));
    EXPECT_TRUE(run.sees(QStringLiteral("now=30 100"))) << run.output.toStdString();
}

TEST_F(SshSessionTest, TheShellsOwnExitEndsTheSession) {
    WorkerRun run(info());
    run.worker->post(QByteArray("exit\r"));
    ASSERT_TRUE(run.ends_());
    EXPECT_EQ(run.ends, 1);
    EXPECT_TRUE(run.errors.isEmpty());
}

TEST_F(SshSessionTest, AKilledWorkerEndsWithoutAnotherMessage) {
    WorkerRun run(info());
    run.worker->post(QByteArray("echo up\r"));
    ASSERT_TRUE(run.sees(QStringLiteral("up")));
    run.worker->kill();
    ASSERT_TRUE(run.ends_());
    EXPECT_EQ(run.ends, 0);
    EXPECT_TRUE(run.errors.isEmpty());
}

TEST_F(SshSessionTest, TheFirstHostKeyIsPinnedAndAChangedOneIsRefusedNamingBothAndTheFile) {
    const QString first = sshd.hostKeyFingerprint();
    {
        WorkerRun run(info());
        run.worker->post(QByteArray("echo pinned\r"));
        ASSERT_TRUE(run.sees(QStringLiteral("pinned")));
    }
    EXPECT_EQ(pins->pinned(QStringLiteral("alpha")), first);

    // The instance comes back with another host key.
    const auto restarted = sshd.restartWithNewHostKey();
    ASSERT_TRUE(restarted) << restarted.error().message.toStdString();
    const QString second = sshd.hostKeyFingerprint();
    ASSERT_NE(first, second);
    WorkerRun run(info());
    ASSERT_TRUE(run.ends_());
    ASSERT_EQ(run.errors.size(), 1);
    for (const QString& part : {first, second, pins->filePath(), QStringLiteral("alpha")})
        EXPECT_TRUE(run.errors[0].contains(part)) << run.errors[0].toStdString();
    EXPECT_EQ(run.refusals, run.errors);
    EXPECT_EQ(run.ends, 0);
    EXPECT_TRUE(run.output.isEmpty());
    // The pin stays until the instance is deleted; then the new key is trusted.
    EXPECT_EQ(pins->pinned(QStringLiteral("alpha")), first);
    EXPECT_TRUE(pins->forget(QStringLiteral("alpha")));
    WorkerRun again(info());
    again.worker->post(QByteArray("echo trusted\r"));
    EXPECT_TRUE(again.sees(QStringLiteral("trusted")));
    EXPECT_EQ(pins->pinned(QStringLiteral("alpha")), second);
}

TEST_F(SshSessionTest, ASetUpFailureReachesTheErrorsPortWithTheWorkersStackAndEndsTheWorker) {
    struct Case {
        const char* what;
        std::function<SshShellInfo(SshShellInfo)> change;
        QString error;
    };
    const std::vector<Case> cases{
        {"a key that does not decode",
         [](SshShellInfo start) {
             start.ssh.set_priv_key_base64("-----BEGIN RSA PRIVATE KEY-----\nnot a key\n");
             return start;
         },
         QStringLiteral("The instance's SSH private key cannot be read")},
        {"a refused connection",
         [](SshShellInfo start) {
             QTcpServer closed;
             closed.listen(QHostAddress::LocalHost, 0);
             start.ssh.set_port(closed.serverPort());
             return start;
         },
         QStringLiteral("Cannot connect to 127.0.0.1:")},
        {"a user the server does not know",
         [](SshShellInfo start) {
             start.ssh.set_username("nobody-here");
             return start;
         },
         QStringLiteral("SSH authentication as nobody-here failed")},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        WorkerRun run(each.change(info()));
        ASSERT_TRUE(run.ends_());
        ASSERT_EQ(run.errors.size(), 1);
        EXPECT_TRUE(run.errors[0].startsWith(each.error)) << run.errors[0].toStdString();
        EXPECT_FALSE(run.stacks[0].isEmpty());
        EXPECT_EQ(run.ends, 0);
    }
}

TEST(SshWorkerEnd, AWorkerStillConnectingIsLetGoAtOnceAndItsThreadEndsByItself) {
    // A peer that takes the connection and never greets: the worker waits for its banner.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir pinsDir;
    ASSERT_TRUE(pinsDir.isValid());
    for (const bool dropped : {false, true}) {
        SCOPED_TRACE(dropped ? "the handle dropped" : "killed");
        SshShellInfo start;
        start.ssh.set_host("127.0.0.1");
        start.ssh.set_port(silent.serverPort());
        start.ssh.set_username("ubuntu");
        start.ssh.set_priv_key_base64(sshKey());
        start.instance = QStringLiteral("alpha");
        start.hostKeys =
            std::make_shared<HostKeyPins>(pinsDir.filePath(QStringLiteral("pins.json")));
        WorkerRun run(start);
        ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }));
        std::unique_ptr<QTcpSocket> peer(silent.nextPendingConnection());
        QElapsedTimer clock;
        clock.start();
        if (dropped)
            run.worker.reset();
        else
            run.worker->kill();
        EXPECT_LT(clock.elapsed(), 1000) << "the UI thread never waits for a worker";
        // Both well before the set-up's 15-s limit.
        if (!dropped) {
            EXPECT_TRUE(waitUntil([&] { return run.finished; }, 3000));
        }
        EXPECT_TRUE(
            waitUntil([&] { return peer->state() != QAbstractSocket::ConnectedState; }, 3000))
            << "the worker's thread ended by itself and let its connection go";
        EXPECT_TRUE(run.errors.isEmpty());
        EXPECT_EQ(run.ends, 0);
    }
}

}  // namespace
}  // namespace kestrovan::test
