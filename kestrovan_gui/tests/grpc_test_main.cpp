// The main of the daemon client tests: an application object for the event loop and
// the global logger writing into a temporary application-support folder, so that the
// tests can read the log lines the client writes.

#include "logger.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrovan"));
    QCoreApplication::setApplicationName(QStringLiteral("kestrovan_gui_tests"));
    if (!kestrovan::setupLogger()) return 1;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
