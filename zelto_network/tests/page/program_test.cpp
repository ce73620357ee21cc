#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The real program, started once: it paints its window, runs both start-up phases and
// its main loop, and keeps running until it is told to end.
namespace {

TEST(NodeClientProgram, StartsPaintsAndKeepsRunning) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(ZELTO_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(10000));

    QByteArray output;
    auto seen = [&](const char* text) { return output.contains(text); };
    while (!(seen("[MyApp] first frame painted") && seen("[BeforeCommand]")) &&
           program.state() == QProcess::Running) {
        if (!program.waitForReadyRead(20000)) break;
        output += program.readAll();
    }
    EXPECT_TRUE(seen("[MyApp] first frame painted")) << output.toStdString();
    EXPECT_TRUE(seen("[BeforeCommand]")) << output.toStdString();
    EXPECT_TRUE(seen("init controller complete")) << output.toStdString();

    // The splash runs the second phase (its servers are absent here: it ends early), then
    // the main loop's first tick checks the version on the controller the first phase
    // registered, finding every controller it calls.
    while (!seen("/api/v2/app_version") && program.state() == QProcess::Running) {
        if (!program.waitForReadyRead(30000)) break;
        output += program.readAll();
    }
    EXPECT_TRUE(seen("freshIp:")) << output.toStdString();
    EXPECT_TRUE(seen("/api/v2/app_version")) << output.toStdString();
    EXPECT_FALSE(seen("not registered")) << output.toStdString();

    // Nothing ends it but the exit sequence.
    EXPECT_FALSE(program.waitForFinished(1000));
    EXPECT_EQ(program.state(), QProcess::Running);
    program.kill();
    program.waitForFinished(5000);
}

}  // namespace
