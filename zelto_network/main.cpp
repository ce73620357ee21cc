#include "channelService/native_app.h"
#include "command/command_runner.h"
#include "command/launch_after_command.h"
#include "network/http_client_utils.h"
#include "page/index/app_start.h"
#include "page/index/my_app.h"
#include "page/index/splash_screen.h"
#include "platform/known_folders.h"
#include "platform/own_processes.h"
#include "styles/app_theme.h"
#include "utils/async.h"
#include "utils/console.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // The window only hides when closed; the process ends through the exit sequence.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] {
        CommandRunner::endAll();
        HttpClientUtils::endAll();
    });
    KnownFolders::setCurrent(KnownFolders::fromPlatform());
    // Before anything starts: what the client ends by name is only what it started.
    const std::string group = platform::enterOwnProcessGroup();
    if (!group.empty())
        printToConsole(QStringLiteral("process group: ") + QString::fromStdString(group));
    AppTheme::apply();

    MyApp window({
        [] { return new SplashScreen(LaunchAfterCommand::setUp, makeShellPage); },
        [] { async::fireAndForget(NativeApp::onExit(), QStringLiteral("onExit")); },
    });
    window.show();
    window.activateWindow();
    async::fireAndForget(startNodeClient(window), QStringLiteral("start-up"));
    return app.exec();
}
