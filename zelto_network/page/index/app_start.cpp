#include "page/index/app_start.h"

#include "command/launch_before_command.h"
#include "page/index/my_app.h"
#include "services/global_service.h"
#include "utils/file_logger.h"
#include "utils/registry.h"

#include <QPointer>

QCoro::Task<> startNodeClient(MyApp& window) {
    QPointer<MyApp> guard(&window);
    const QString error = co_await LaunchBeforeCommand::setUp();
    if (!error.isEmpty()) FileLogger::log(QStringLiteral("setUp"), error);
    if (!guard) co_return;
    guard->initState();
}

QWidget* makeShellPage() {
    // The main loop runs from the moment the splash gives way.
    if (auto* global = Registry::instance().find<GlobalService>()) global->start();
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("ShellPage"));
    return page;
}
