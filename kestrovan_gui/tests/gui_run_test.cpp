// The GUI's start-up as the program runs it, each run in a process of its own: a
// preferences file it cannot use ends start-up before any window, after a message box
// that names the file and the reason (the Windows program has no console); a usable one
// (or none) starts the window, at the size its screen gives and centred on it with its
// frame, and builds the tray menu.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class GuiStartUp : public ::testing::Test {
protected:
    QString preferencesPath() const {
        return dataHome.filePath(QStringLiteral("Kestrovan/Kestrovan/gui_preferences.json"));
    }
    void writePreferences(const QByteArray& content) const {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(preferencesPath()).absolutePath()));
        QFile file(preferencesPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QString run() const {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dataHome.filePath("config"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(GUI_RUN_HELPER), QStringList{});
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    QTemporaryDir dataHome;
};

TEST_F(GuiStartUp, AnUnusablePreferencesFileIsNamedToTheUserAndEndsStartUp) {
    struct Row {
        const char* what;
        QByteArray content;
        const char* reason;
    };
    const Row rows[] = {
        {"damaged", "{\"onAppClose\": ", "is damaged: "},
        {"a list", "[\"nothing\"]", "is not a JSON object"},
        {"over 1 MiB", QByteArray((1 << 20) + 1, ' '), "is too large"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        writePreferences(row.content);
        const QString output = run();
        EXPECT_TRUE(output.contains(QStringLiteral("box: Kestrovan cannot start: ")))
            << output.toStdString();
        EXPECT_TRUE(output.contains(preferencesPath() + u' ' + QLatin1String(row.reason)))
            << output.toStdString();
        EXPECT_TRUE(output.endsWith(QStringLiteral("not started\n"))) << output.toStdString();
    }
}

TEST_F(GuiStartUp, StartsTheWindowAndTheTrayWithoutAPreferencesFileOrWithAUsableOne) {
    // No daemon answers here: the menu is built without waiting for one.
    // The offscreen platform's screen is 800 × 800: the smallest size, centred with the
    // frame the platform puts around it.
    const QString started = QStringLiteral(
        "started\nwindow: Kestrovan shown\nplace: 750x450 centred on its 800x800 "
        "screen\ntray: Toggle window, -, About, Quit\n");
    EXPECT_EQ(run().toStdString(), started.toStdString());
    writePreferences("{\"onAppClose\": \"stop\"}");
    EXPECT_EQ(run().toStdString(), started.toStdString());
}

}  // namespace
