// The global logger as the GUI sets it up: the file in the application-support
// folder (XDG_DATA_HOME here), appended to by every run, and the two error hooks.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the helper program as a child process, because the global logger can be set up just once
// per process and one test needs the process to die.
class LoggerSetup : public ::testing::Test {
protected:
    // Returns what the helper printed to standard output, whose first line is the log path. With
    // expectCrash set, a crash or a non-zero exit code is accepted, since how an uncaught
    // exception ends a process depends on the platform.
    QString run(const QStringList& arguments, bool expectCrash = false) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Points the application-data folder of the child into this test's temporary folder, so
        // the log of a real installation is not touched.
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome.path());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(LOGGER_RUN_HELPER), arguments);
        EXPECT_TRUE(process.waitForFinished(30000));
        if (expectCrash) {
            EXPECT_TRUE(process.exitStatus() == QProcess::CrashExit || process.exitCode() != 0);
        } else {
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        }
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // The two folder names are the organisation and application names that the helper sets before
    // it starts the logger.
    QString logPath() const {
        return dataHome.filePath(QStringLiteral("Kestrovan/kestrovan_gui/kestrovan_gui.log"));
    }

    // Requires the file to end with a line break. The split then yields an empty last element,
    // which is removed, so the result holds just real lines.
    QStringList logLines() const {
        QFile file(logPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(text.endsWith(u'\n'));
        QStringList lines = text.split(u'\n');
        lines.removeLast();
        return lines;
    }

    // The first lines of the events, without their time stamps.
    static QStringList firstLines(const QStringList& lines) {
        // The second group of three digits is optional, as the microseconds are left out when they
        // are zero.
        static const QRegularExpression stamp(
            QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}(\d{3})? )"));
        QStringList result;
        for (const QString& line : lines) {
            // Tabbed lines carry an error or a stack. Every other line must begin with a time
            // stamp, otherwise the expectation below fails.
            if (line.startsWith(u'\t')) continue;
            QRegularExpressionMatch match = stamp.match(line);
            EXPECT_TRUE(match.hasMatch()) << line.toStdString();
            result.append(line.mid(match.capturedLength()));
        }
        return result;
    }

    QTemporaryDir dataHome;
};

}  // namespace

TEST_F(LoggerSetup, TwoRunsAppendToTheFileInTheApplicationSupportFolder) {
    // The helper prints the path its logger reports, so this compares the logger's own answer with
    // the folder the test expects.
    EXPECT_TRUE(run({QStringLiteral("run"), QStringLiteral("one")}).startsWith(logPath() + u'\n'));
    run({QStringLiteral("run"), QStringLiteral("two")});

    const QStringList lines = logLines();
    // Four entries per run, in the order the helper makes them: info, error, qCritical as "Corvel
    // error" and the reported exception as "Tarnel error". The qWarning between them is missing on
    // purpose, as it goes to the console alone.
    const QStringList events = {
        QStringLiteral("INFO run one"),       QStringLiteral("ERROR failed one"),
        QStringLiteral("ERROR Corvel error"), QStringLiteral("ERROR Tarnel error"),
        QStringLiteral("INFO run two"),       QStringLiteral("ERROR failed two"),
        QStringLiteral("ERROR Corvel error"), QStringLiteral("ERROR Tarnel error"),
    };
    EXPECT_EQ(firstLines(lines), events);
    EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("only on the console")));
}

TEST_F(LoggerSetup, ErrorEventsCarryTheirErrorAndTheCallersStack) {
    run({QStringLiteral("run"), QStringLiteral("one")});
    const QStringList lines = logLines();

    qsizetype failed = lines.indexOf(QRegularExpression(QStringLiteral(".* ERROR failed one$")));
    ASSERT_GE(failed, 0);
    EXPECT_EQ(lines.at(failed + 1), QStringLiteral("\tboom"));
    // Frame 0 has to be the function that called the logger. That shows the logger's own frames
    // were removed from the top of the captured stack.
    EXPECT_TRUE(lines.at(failed + 2).startsWith(QStringLiteral("\t#0   helperFailingCall")))
        << lines.at(failed + 2).toStdString();

    qsizetype corvel = lines.indexOf(QRegularExpression(QStringLiteral(".* ERROR Corvel error$")));
    ASSERT_GE(corvel, 0);
    // Compared by its beginning, which leaves room for further text after the message.
    EXPECT_TRUE(lines.at(corvel + 1).startsWith(QStringLiteral("\ttoolkit trouble")))
        << lines.at(corvel + 1).toStdString();

    qsizetype tarnel = lines.indexOf(QRegularExpression(QStringLiteral(".* ERROR Tarnel error$")));
    ASSERT_GE(tarnel, 0);
    EXPECT_EQ(lines.at(tarnel + 1), QStringLiteral("\tasync trouble"));

    qsizetype frames = 0;
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(QStringLiteral("kestrovan::logging::"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("(libQt6"))) << line.toStdString();
        if (line.startsWith(QStringLiteral("\t#"))) ++frames;
    }
    // Without this count the two checks in the loop would also pass on a log with no stacks in it.
    EXPECT_GT(frames, 0);
}

TEST_F(LoggerSetup, AnExceptionThatEscapesIsLoggedBeforeTheProcessEnds) {
    run({QStringLiteral("terminate")}, /*expectCrash=*/true);
    const QStringList lines = logLines();
    qsizetype tarnel = lines.indexOf(QRegularExpression(QStringLiteral(".* ERROR Tarnel error$")));
    ASSERT_GE(tarnel, 0);
    // The text is what() of the exception that left main, so it was read and written to the file
    // before the process ended.
    EXPECT_EQ(lines.at(tarnel + 1), QStringLiteral("\tnobody caught this"));
}
