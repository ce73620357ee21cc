// The stand-in daemon as a program, once through its real binary: it reports where it
// listens, serves the client over TCP and the Unix socket, keeps its state in the file
// it was given, writes every request as a JSON line, and stops on SIGTERM.

#include "grpc_test_support.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

using namespace kestrovan;
using namespace kestrovan::test;

namespace {

// Runs the daemon as a child process in a temporary directory and checks it from the outside: by
// its standard output, two clients, the two files it writes and the way it exits. The order of
// steps matters. The state file must be there before the start, the addresses are known once the
// ready line has come, and both calls are awaited before the files are read.
TEST(FakeDaemonProgram, ServesPersistsRecordsAndStops) {
    QTemporaryDir dir;
    const QString statePath = dir.filePath(QStringLiteral("state.json"));
    const QString requestsPath = dir.filePath(QStringLiteral("requests.jsonl"));
    const QString socketPath = dir.filePath(QStringLiteral("kestrovand.sock"));
    {
        // The inner block ends the QFile's life, which flushes and closes it, so the daemon finds
        // the whole state on disk when it starts.
        QFile state(statePath);
        ASSERT_TRUE(state.open(QIODevice::WriteOnly));
        state.write(QByteArray::fromStdString(defaultState().dump()));
    }

    QProcess program;
    program.start(QStringLiteral(FAKE_KESTROVAND_PROGRAM),
                  {QStringLiteral("--state"), statePath, QStringLiteral("--persist"),
                   QStringLiteral("--requests"), requestsPath, QStringLiteral("--unix"), socketPath,
                   QStringLiteral("--transition-ms"), QStringLiteral("10")});
    ASSERT_TRUE(program.waitForStarted(10000));
    QString tcp;
    QString output;
    // Output can arrive in pieces, so each round waits up to 50 ms and appends to the text so far;
    // a "ready" split over two reads is still found.
    ASSERT_TRUE(waitUntil(
        [&] {
            program.waitForReadyRead(50);
            output += QString::fromUtf8(program.readAllStandardOutput());
            return output.contains(QStringLiteral("ready\n"));
        },
        15000))
        << output.toStdString() << program.readAllStandardError().toStdString();
    // Cuts the four characters of "tcp " and keeps the rest of the line as the client's target.
    for (const QString& line : output.split(u'\n'))
        if (line.startsWith(QStringLiteral("tcp "))) tcp = line.mid(4);
    ASSERT_FALSE(tcp.isEmpty()) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("unix ") + socketPath));

    QTemporaryDir pins;
    auto makeClient = [&](const QString& target) {
        DaemonEndpoint endpoint{target, certificateBytes("client.pem"),
                                certificateBytes("client.key")};
        return std::make_unique<GrpcClient>(
            [endpoint]() -> RpcResult<DaemonEndpoint> { return endpoint; },
            GrpcClientOptions{.pinFilePath = pins.filePath(QStringLiteral("p.json"))});
    };
    auto overTcp = makeClient(tcp);
    auto overUnix = makeClient(QStringLiteral("unix:") + socketPath);
    auto version = await(overTcp->version());
    ASSERT_TRUE(version.has_value()) << version.error().toString().toStdString();
    EXPECT_EQ(*version, QStringLiteral("1.15.0"));
    // One call goes over each transport, which also fixes the request file at two lines in a known
    // order.
    ASSERT_TRUE(await(overUnix->stop({QStringLiteral("primary")})).has_value());

    // The state file follows the change.
    QFile state(statePath);
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    const auto saved = nlohmann::json::parse(state.readAll().toStdString());
    EXPECT_EQ(saved["instances"][0]["status"], "STOPPED");

    // Every request as a JSON line.
    QFile requests(requestsPath);
    ASSERT_TRUE(requests.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = requests.readAll().trimmed().split('\n');
    // Without trimmed() the newline after the last record would give a third, empty entry.
    ASSERT_EQ(lines.size(), 2);
    const auto first = nlohmann::json::parse(lines[0].toStdString());
    EXPECT_EQ(first["method"], "version");
    EXPECT_EQ(first["halfClosed"], true);
    EXPECT_EQ(first["client"], "kestrovan-gui-test");
    const auto second = nlohmann::json::parse(lines[1].toStdString());
    EXPECT_EQ(second["method"], "stop");
    EXPECT_EQ(second["request"]["instanceNames"]["instanceName"][0], "primary");

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    // A process killed by the signal itself would report CrashExit, so a normal exit with code 0
    // shows that SIGTERM was handled.
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

}  // namespace
