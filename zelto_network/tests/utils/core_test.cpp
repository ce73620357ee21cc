/*
 * Exercises the service registry, the observable value, the hand-driven clock and the coroutine
 * helpers. The registry tests use a type that writes to a log when it is destroyed, so lifetime
 * and order can be read back as numbers. The clock tests move time with advance() and then read
 * what fired, so hours pass without waiting. The coroutine tests start tasks through async and
 * check how a failure is reported and which thread the work ran on.
 */
#include "common/clock.h"
#include "common/test_clock.h"
#include "support/run_task.h"
#include "utils/async.h"
#include "utils/observable.h"
#include "utils/registry.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QThread>

#include <vector>

using namespace std::chrono_literals;

namespace {

struct Counter {
    explicit Counter(std::vector<int>& log, int id) : _log(log), _id(id) {}
    // Logs the negated id on destruction, so {-2, -1} reads as "2 died, then 1". The log is held
    // by reference and must outlive the object.
    ~Counter() { _log.push_back(-_id); }
    std::vector<int>& _log;
    int _id;
};
struct Other : Counter {
    using Counter::Counter;
};

TEST(Registry, PutFindLazyAndClearOrder) {
    Registry registry;
    std::vector<int> log;
    EXPECT_EQ(registry.find<Counter>(), nullptr);

    int built = 0;
    registry.putLazy<Other>([&] {
        ++built;
        return std::make_unique<Other>(log, 2);
    });
    // Counter is stored while Other is still only a factory, so Counter is the older instance
    // although it was registered second. The -2, -1 order below therefore follows when instances
    // were built, not when they were registered.
    registry.put(std::make_unique<Counter>(log, 1));
    EXPECT_EQ(built, 0);
    EXPECT_EQ(registry.find<Other>()->_id, 2);
    EXPECT_EQ(registry.find<Other>(), registry.find<Other>());
    EXPECT_EQ(built, 1);

    // A later lazy registration keeps the live instance.
    registry.putLazy<Other>([&] { return std::make_unique<Other>(log, 3); });
    EXPECT_EQ(registry.get<Other>()._id, 2);

    // The log is declared after the registry and so is destroyed before it; clearing here destroys
    // the instances while the log still exists.
    registry.clear();
    EXPECT_EQ(log, (std::vector<int>{-2, -1}));  // newest first
    EXPECT_FALSE(registry.isRegistered<Counter>());
}

TEST(RegistryDeathTest, ReplacingALiveInstanceStopsTheProgram) {
    std::vector<int> log;
    Registry registry;
    registry.put(std::make_unique<Counter>(log, 1));
    // The death statement runs in a child process, so this process still holds instance 1 and has
    // to remove it before the next put.
    EXPECT_DEATH(registry.put(std::make_unique<Counter>(log, 2)), "registered already");
    // After a removal the type may be registered again.
    registry.remove<Counter>();
    EXPECT_EQ(registry.put(std::make_unique<Counter>(log, 3))._id, 3);
}

TEST(RegistryDeathTest, GettingAnUnregisteredTypeStopsTheProgram) {
    std::vector<int> log;
    Registry registry;
    EXPECT_DEATH(registry.get<Counter>(), "no instance of .* is registered");
    // A lazy registration counts: its instance is built by the lookup.
    registry.putLazy<Counter>([&] { return std::make_unique<Counter>(log, 4); });
    EXPECT_EQ(registry.get<Counter>()._id, 4);
}

TEST(Observable, NotifiesOnlyOnChange) {
    Observable<int> value(1);
    QSignalSpy spy(&value, &ObservableBase::changed);
    value.set(1);
    // Of the four assignments only 1 to 2 and 2 to 3 change the value, hence two signals.
    value = 2;
    value = 2;
    value.set(3);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(value(), 3);
}

TEST(TestClock, FiresTimersInTimeOrderOverHours) {
    TestClock clock;
    QStringList fired;
    auto every5 = clock.createTimer();
    auto once90 = clock.createTimer();
    int ticks = 0;
    QObject::connect(every5.get(), &ClockTimer::timeout, [&] { ++ticks; });
    QObject::connect(once90.get(), &ClockTimer::timeout,
                     [&] { fired << clock.now().time().toString(QStringLiteral("HH:mm:ss")); });
    every5->start(5s, true);
    once90->start(90s, false);

    // A single advance runs each timer at its own due time: 10800 s / 5 s gives 2160 ticks, the
    // one due exactly at the end included, and once90 reads 09:01:30 from now(), not 12:00.
    clock.advance(3h);
    EXPECT_EQ(ticks, 3 * 3600 / 5);
    EXPECT_EQ(fired, QStringList{QStringLiteral("09:01:30")});
    EXPECT_FALSE(once90->isActive());
    EXPECT_EQ(clock.now(), QDateTime(QDate(2026, 12, 15), QTime(12, 0)));
}

// A command still running when its test ends keeps its time-limit timer past the
// test's clock; that timer must stay harmless under the next test's clock.
TEST(TestClock, ATimerThatOutlivesItsClockNeverFiresAndGoesQuietly) {
    std::unique_ptr<ClockTimer> leftOver;
    {
        TestClock first;
        leftOver = first.createTimer();
        leftOver->start(5s, false);
    }
    TestClock next;
    bool fired = false;
    QObject::connect(leftOver.get(), &ClockTimer::timeout, [&] { fired = true; });
    // Starting a timer whose clock is gone does nothing: it stays inactive and is not counted by
    // the next clock either.
    leftOver->start(1s, false);
    next.advance(10s);
    EXPECT_FALSE(fired);
    EXPECT_FALSE(leftOver->isActive());
    EXPECT_EQ(next.activeTimerCount(), 0);
    leftOver.reset();
}

TEST(TestClock, SleepForResumesOnlyWhenTimeAdvances) {
    TestClock clock;
    bool resumed = false;
    // The flag is passed as a parameter because parameters live in the coroutine frame, while
    // captures would die with the temporary lambda before the sleep ends.
    async::fireAndForget(
        [](bool& flag) -> QCoro::Task<> {
            co_await sleepFor(300s);
            flag = true;
        }(resumed),
        QStringLiteral("sleeper"));
    clock.advance(299s);
    EXPECT_FALSE(resumed);
    clock.advance(1s);
    EXPECT_TRUE(resumed);
}

TEST(Async, FireAndForgetReportsFailure) {
    QString reported;
    async::setFailureSink(
        [&](const QString& what, const QString& error) { reported = what + ": " + error; });
    async::fireAndForget(
        []() -> QCoro::Task<> {
            // The co_return after the throw is never reached, but it makes the lambda a coroutine.
            // Without it the exception would leave the call itself and never get to fireAndForget.
            throw std::runtime_error("boom");
            co_return;
        }(),
        QStringLiteral("job"));
    // The sink refers to a local string, so it is taken out before the test returns.
    async::setFailureSink(nullptr);
    EXPECT_EQ(reported, QStringLiteral("job: boom"));
}

TEST(Async, RunInWorkerLeavesTheCallerThread) {
    const auto caller = QThread::currentThread();
    auto worker =
        testing_support::runTask(async::runInWorker([] { return QThread::currentThread(); }));
    EXPECT_NE(worker, caller);
}

}  // namespace
