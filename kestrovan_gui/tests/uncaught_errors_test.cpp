// Errors that nothing waits for: a detached task's or future's exception reaches the
// log as "Tarnel error" with the error and its stack, and the program goes on.

#include "uncaught_errors.h"

#include "grpc_test_support.h"

#include <QCoro/QCoroTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>

namespace kestrovan::test {
namespace {

// Starts work whose result is dropped and reads the log to see what became of it. The coroutine
// and the pool function throw after or outside the call that started them, so the exception can
// surface only through the event loop, which the waits keep running. The last test is the
// counterpart, where work that succeeds must leave the log empty.
QCoro::Task<int> failsLater(QTimer& timer) {
    co_await timer;
    throw std::runtime_error("the detached task failed");
}

TEST(UncaughtErrors, ADetachedTasksExceptionIsLoggedWithItsStack) {
    LogWatch log;
    QTimer timer;
    timer.setSingleShot(true);
    // The timeout needs the event loop, which first runs in the wait below, so the task is surely
    // suspended and detached before it throws.
    timer.start(1);
    startDetached(failsLater(timer));
    ASSERT_TRUE(
        waitUntil([&] { return log.text().contains(QStringLiteral("the detached task failed")); }));
    const QStringList lines = log.lines();
    // Guards the indexing below, which needs three lines.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("ERROR Tarnel error"));
    EXPECT_EQ(lines[1], QStringLiteral("\tthe detached task failed"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("\t#0   "))) << lines[2].toStdString();
}

TEST(UncaughtErrors, ADetachedFuturesExceptionIsLogged) {
    LogWatch log;
    watchDetached(QtConcurrent::run([] { throw std::runtime_error("the worker failed"); }));
    ASSERT_TRUE(
        waitUntil([&] { return log.text().contains(QStringLiteral("the worker failed")); }));
    // value() gives an empty string for a missing line, where indexing would be out of range.
    EXPECT_EQ(log.lines().value(0), QStringLiteral("ERROR Tarnel error"));
}

TEST(UncaughtErrors, AFinishedTaskOrFutureLogsNothing) {
    LogWatch log;
    startDetached([]() -> QCoro::Task<int> { co_return 1; }());
    watchDetached(QtConcurrent::run([] { return 2; }));
    // A missing message proves something only once the work is over: events run, the pool is
    // drained, and a last pass delivers what the worker posted on finishing.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.lines().isEmpty()) << log.text().toStdString();
}

}  // namespace
}  // namespace kestrovan::test
