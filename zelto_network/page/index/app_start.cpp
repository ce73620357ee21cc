/*
 * Awaits the first start-up phase and then starts the root view, whatever came of the phase.
 * Trouble can arrive as a non-empty string or as an exception, and both end up in `error` and in
 * the same log entry.
 */
#include "page/index/app_start.h"

#include "command/launch_before_command.h"
#include "common/result.h"
#include "page/index/index_page.h"
#include "page/index/my_app.h"
#include "utils/file_logger.h"

#include <QPointer>

QCoro::Task<> startNodeClient(MyApp& window) {
    auto starting = startAfterFirstPhase(window, LaunchBeforeCommand::setUp());
    co_await std::move(starting);
}

QCoro::Task<> startAfterFirstPhase(MyApp& window, QCoro::Task<QString> firstPhase) {
    QPointer<MyApp> guard(&window);
    QString error;
    try {
        error = co_await std::move(firstPhase);
    } catch (...) {
        error = currentExceptionFailure().message;
    }
    if (!error.isEmpty()) FileLogger::log(QStringLiteral("setUp"), error);
    // The window may be destroyed while the phase is awaited; the guarded pointer is then null and
    // the reference must not be used.
    if (!guard) co_return;
    guard->initState();
}

QWidget* makeShellPage() {
    // The shell's controller starts the main loop when the shell is first built.
    return new IndexPage;
}
