// A tiny GUI-like program for the logger's set-up tests: it starts the way the GUI
// does (application names, then the logger) and logs one event of each kind.
//   logger_run_helper run <tag>     logs and exits normally
//   logger_run_helper terminate     lets an exception escape main

#include "logger.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <cstdio>
#include <stdexcept>

// Exported (the target has ENABLE_EXPORTS) so that its frame has a name.
Q_NEVER_INLINE int helperFailingCall(const QString& tag) {
    kestrovan::Logger::error(QStringLiteral("failed ") + tag, QStringLiteral("boom"));
    std::fputs("logged\n", stdout);  // keeps this frame: no tail call into the logger
    return 1;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrovan"));
    QCoreApplication::setApplicationName(QStringLiteral("kestrovan_gui"));
    const QString mode = argc > 1 ? QString::fromUtf8(argv[1]) : QString();

    if (!kestrovan::setupLogger()) return 2;
    if (kestrovan::setupLogger()) return 3;  // a second logger is refused
    std::printf("%s\n", qPrintable(kestrovan::Logger::filePath()));

    if (mode == QLatin1String("terminate")) throw std::runtime_error("nobody caught this");

    const QString tag = argc > 2 ? QString::fromUtf8(argv[2]) : QString();
    kestrovan::Logger::info(QStringLiteral("run ") + tag);
    helperFailingCall(tag);
    qWarning("only on the console");
    qCritical("toolkit trouble");
    kestrovan::logging::reportUncaughtError(
        std::make_exception_ptr(std::runtime_error("async trouble")));
    return 0;
}
