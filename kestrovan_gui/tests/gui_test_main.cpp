// The main of the screen tests: a widget application on the offscreen platform, the
// theme, and the global logger writing into a temporary application-support folder.

#include "logger.h"
#include "shell/theme.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Also when the test list is read, outside CTest's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kestrovan"));
    QApplication::setApplicationName(QStringLiteral("kestrovan_gui_tests"));
    if (!kestrovan::setupLogger()) return 1;
    kestrovan::applyTheme(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
