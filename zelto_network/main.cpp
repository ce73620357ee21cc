#include "channelService/native_app.h"
#include "command/command_runner.h"
#include "command/launch_after_command.h"
#include "network/http_client_utils.h"
#include "page/index/app_start.h"
#include "page/index/my_app.h"
#include "page/index/own_folder_refusal.h"
#include "page/index/splash_screen.h"
#include "platform/clean_start.h"
#include "platform/known_folders.h"
#include "platform/qt_plugin_folders.h"
#include "styles/app_theme.h"
#include "utils/async.h"
#include "utils/console.h"

#include <QApplication>

#include <vector>

int main(int argc, char* argv[]) {
    // Before Qt reads the environment or loads a plug-in: the client runs elevated, and
    // the variables, the search order and the current folder it was started with are the
    // user's.
    platform::cleanStart();
    std::vector<char*> arguments = platform::withoutQtLoadOptions(argc, argv);
    int count = static_cast<int>(arguments.size()) - 1;
    QCoreApplication::setLibraryPaths(qtPluginFolders());
    QApplication app(count, arguments.data());
    QCoreApplication::setLibraryPaths(qtPluginFolders());
    // The window only hides when closed; the process ends through the exit sequence.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] {
        CommandRunner::endAll();
        HttpClientUtils::endAll();
    });
    QString refusal;
    const KnownFolders folders = KnownFolders::fromPlatform(&refusal);
    if (folders.appSupport.isEmpty()) {
        // Fail closed: nothing is written, run or loaded from a folder that is not the
        // client's own.
        showOwnFolderRefusal(refusal);
        return 1;
    }
    KnownFolders::setCurrent(folders);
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
