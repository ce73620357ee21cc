/*
 * Drives periodic tasks with a test clock instead of real time, so hours pass at once and run
 * counts are exact. Each test makes the clock before the scheduler, schedules counting lambdas by
 * name, advances the clock and compares the counts. Cancelling and replacing work by that same
 * name, from outside or from within a tick.
 */
#include "services/scheduler_service.h"

#include "common/test_clock.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

TEST(SchedulerService, RunsEachPeriodUntilCancelled) {
    TestClock clock;
    SchedulerService scheduler;
    int runs = 0;
    scheduler.schedulePeriodicTask(QStringLiteral("t"), 3s, [&] { ++runs; });
    EXPECT_EQ(clock.activeTimerCount(), 1);
    clock.advance(2999ms);
    EXPECT_EQ(runs, 0);
    // The clock now stands at 10802.999 s: ticks fell at 3, 6, ... 10800 s, which makes 3600, and
    // the next is 1 ms away.
    clock.advance(3h);
    EXPECT_EQ(runs, 3600);
    scheduler.cancelTask(QStringLiteral("t"));
    clock.advance(1h);
    EXPECT_EQ(runs, 3600);
    TestClock::settle();
    EXPECT_EQ(clock.activeTimerCount(), 0);
}

TEST(SchedulerService, AScheduleUnderTheSameNameReplacesTheOldTask) {
    TestClock clock;
    SchedulerService scheduler;
    int first = 0;
    int second = 0;
    scheduler.schedulePeriodicTask(QStringLiteral("t"), 5s, [&] { ++first; });
    clock.advance(12s);
    scheduler.schedulePeriodicTask(QStringLiteral("t"), 5s, [&] { ++second; });
    clock.advance(20s);
    // The old task ticked at 5 and 10 s. The new one counts from 12 s: 17, 22, 27, 32.
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 4);
}

TEST(SchedulerService, NamesAreIndependentAndUnknownNamesAreIgnored) {
    TestClock clock;
    SchedulerService scheduler;
    int a = 0;
    int b = 0;
    scheduler.schedulePeriodicTask(QStringLiteral("a"), 3s, [&] { ++a; });
    scheduler.schedulePeriodicTask(QStringLiteral("b"), 5s, [&] { ++b; });
    scheduler.cancelTask(QStringLiteral("unknown"));
    clock.advance(15s);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 3);
}

TEST(SchedulerService, ATaskMayCancelItselfFromItsOwnTick) {
    TestClock clock;
    SchedulerService scheduler;
    int runs = 0;
    scheduler.schedulePeriodicTask(QStringLiteral("watch"), 3s, [&] {
        if (++runs == 60) scheduler.cancelTask(QStringLiteral("watch"));
    });
    // Without the cancel, 600 s would give 200 runs.
    clock.advance(10min);
    EXPECT_EQ(runs, 60);
}

TEST(SchedulerService, ATaskMayReplaceItselfFromItsOwnTick) {
    TestClock clock;
    SchedulerService scheduler;
    int slow = 0;
    int fast = 0;
    scheduler.schedulePeriodicTask(QStringLiteral("t"), 10s, [&] {
        ++slow;
        scheduler.schedulePeriodicTask(QStringLiteral("t"), 1s, [&] { ++fast; });
    });
    clock.advance(20s);
    // One slow tick at 10 s, then fast ones at 11 to 20 s.
    EXPECT_EQ(slow, 1);
    EXPECT_EQ(fast, 10);
}

}  // namespace
