// The GUI's start-up run once in a process of its own, for gui_run_test: the logger
// and the provider container are set once per process. XDG_DATA_HOME names the
// application-support folder. A message box that start-up shows is answered, its text
// printed as "box: <text>"; then the outcome: "not started", or "started", the
// window's title and whether it is shown, its size and whether it is centred on its
// screen (its frame included), and the tray menu's entries as start-up left them, before any later
// turn of the event loop.

#include "qt_tray_native.h"
#include "shell/app_window.h"
#include "shell/gui_run.h"
#include "uncaught_errors.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    kestrovan::KvApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kestrovan"));
    QApplication::setApplicationName(QStringLiteral("Kestrovan"));
    QApplication::setQuitOnLastWindowClosed(false);
    // Runs in the message box's own event loop.
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            std::printf("box: %s\n", qPrintable(box->text()));
            std::fflush(stdout);
            box->done(QMessageBox::Ok);
        }
    });
    answer.start();
    kestrovan::GuiRun run(app);
    if (!run.start()) {
        std::puts("not started");
        return 0;
    }
    std::printf("started\nwindow: %s %s\n", qPrintable(run.window()->windowTitle()),
                run.window()->isVisible() ? "shown" : "hidden");
    const QRect window = run.window()->geometry();
    const QRect frame = run.window()->frameGeometry();
    const QRect screen = run.window()->screen()->geometry();
    const bool centred = (frame.center() - screen.center()).manhattanLength() <= 1;
    std::printf("place: %dx%d %s %dx%d screen\n", window.width(), window.height(),
                centred
                    ? "centred on its"
                    : qPrintable(QStringLiteral("at %1,%2 of its").arg(frame.x()).arg(frame.y())),
                screen.width(), screen.height());
    QStringList entries;
    if (QMenu* menu = run.trayNative()->menu()) {
        for (const QAction* action : menu->actions())
            entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    std::printf("tray: %s\n", qPrintable(entries.join(QStringLiteral(", "))));
    std::fflush(stdout);
    return 0;
}
