// The VM manager GUI: the start-up (logging first, then the preferences, the provider
// container, the theme, the window and the tray), then the event loop.

#include "shell/gui_run.h"
#include "uncaught_errors.h"

#include <QApplication>

int main(int argc, char** argv) {
    kestrovan::KvApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kestrovan"));
    QApplication::setApplicationName(QStringLiteral("Kestrovan"));
    // Closing the window is the close policy's decision; it quits when it is done.
    QApplication::setQuitOnLastWindowClosed(false);
    kestrovan::GuiRun run(app);
    if (!run.start()) return 1;
    return app.exec();
}
