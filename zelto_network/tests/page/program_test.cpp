#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The real program, started once: it paints its window, runs its first start-up phase
// and keeps running until it is told to end.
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

    // Nothing ends it but the exit sequence.
    EXPECT_FALSE(program.waitForFinished(1000));
    EXPECT_EQ(program.state(), QProcess::Running);
    program.kill();
    program.waitForFinished(5000);
}

}  // namespace
