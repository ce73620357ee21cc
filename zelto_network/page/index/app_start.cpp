#include "page/index/app_start.h"

#include "command/launch_before_command.h"
#include "page/index/index_page.h"
#include "page/index/my_app.h"
#include "utils/file_logger.h"

#include <QPointer>

QCoro::Task<> startNodeClient(MyApp& window) {
    QPointer<MyApp> guard(&window);
    const QString error = co_await LaunchBeforeCommand::setUp();
    if (!error.isEmpty()) FileLogger::log(QStringLiteral("setUp"), error);
    if (!guard) co_return;
    guard->initState();
}

QWidget* makeShellPage() {
    // The shell's controller starts the main loop when the shell is first built.
    return new IndexPage;
}
