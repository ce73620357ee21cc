// The owner of long-running coroutines on the test clock: a wait gives true when its
// signal comes, and a loop waiting when its owner or its sender goes ends there and then,
// its frame and what it holds freed.

#include "common/task_owner.h"
#include "common/test_clock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

// What a loop holds in its frame: alive while the loop is suspended, gone when it ended.
struct Held {
    std::shared_ptr<int> token = std::make_shared<int>(0);
    bool held() const { return token.use_count() > 1; }
};

// Counts the ticks of `timer` until a wait gives false.
QCoro::Task<> countTicks(const async::TaskOwner& owner, ClockTimer* timer,
                         std::shared_ptr<int> /*held*/, int* ticks, bool* ended) {
    for (;;) {
        auto tick = owner.signal(timer, &ClockTimer::timeout);
        if (!co_await tick) break;
        ++*ticks;
    }
    *ended = true;
}

QCoro::Task<> sleepTwice(const async::TaskOwner& owner, std::shared_ptr<int> /*held*/, int* woke) {
    for (int i = 0; i < 2; ++i) {
        auto pause = owner.sleep(3s);
        if (!co_await std::move(pause)) co_return;
        ++*woke;
    }
}

QCoro::Task<> awaitNext(ClockTimer* timer, std::shared_ptr<int> /*held*/,
                        std::optional<bool>* got) {
    auto next = async::nextSignal(timer, &ClockTimer::timeout);
    *got = co_await next;
}

TEST(TaskOwner, ALoopRunsOnItsSignalsAndEndsWhenItsOwnerOrItsSenderGoes) {
    enum class End { owner, ownerEndCall, sender };
    for (const End end : {End::owner, End::ownerEndCall, End::sender}) {
        TestClock clock;
        std::unique_ptr<ClockTimer> timer = clock.createTimer();
        auto owner = std::make_unique<async::TaskOwner>();
        Held frame;
        int ticks = 0;
        bool ended = false;
        timer->start(1s, true);
        countTicks(*owner, timer.get(), frame.token, &ticks, &ended);
        clock.advance(2s);
        EXPECT_EQ(ticks, 2);
        EXPECT_TRUE(frame.held());

        if (end == End::owner) owner.reset();
        if (end == End::ownerEndCall) owner->end();
        if (end == End::sender) timer.reset();
        EXPECT_TRUE(ended) << static_cast<int>(end);
        EXPECT_FALSE(frame.held()) << "the loop's frame is freed at once";
        if (timer) clock.advance(2s);
        EXPECT_EQ(ticks, 2) << "no tick after the end";
    }
}

TEST(TaskOwner, AWaitThroughAnEndedOwnerEndsAtOnce) {
    TestClock clock;
    std::unique_ptr<ClockTimer> timer = clock.createTimer();
    async::TaskOwner owner;
    owner.end();
    EXPECT_TRUE(owner.ended());
    Held frame;
    int ticks = 0;
    bool ended = false;
    countTicks(owner, timer.get(), frame.token, &ticks, &ended);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(frame.held());
}

TEST(TaskOwner, SleepCompletesOnTheClockOrEndsWithTheOwner) {
    TestClock clock;
    auto owner = std::make_unique<async::TaskOwner>();
    Held frame;
    int woke = 0;
    sleepTwice(*owner, frame.token, &woke);
    clock.advance(2999ms);
    EXPECT_EQ(woke, 0);
    clock.advance(1ms);
    EXPECT_EQ(woke, 1);
    EXPECT_TRUE(frame.held());
    owner.reset();
    EXPECT_FALSE(frame.held());
    EXPECT_EQ(clock.activeTimerCount(), 0) << "the sleep's timer went with it";
}

TEST(NextSignal, GivesTrueOnTheSignalAndFalseWhenTheSenderGoes) {
    for (const bool fires : {true, false}) {
        TestClock clock;
        std::unique_ptr<ClockTimer> timer = clock.createTimer();
        timer->start(1s, false);
        Held frame;
        std::optional<bool> got;
        awaitNext(timer.get(), frame.token, &got);
        EXPECT_FALSE(got.has_value());
        if (fires)
            clock.advance(1s);
        else
            timer.reset();
        EXPECT_EQ(got, std::optional<bool>(fires));
        EXPECT_FALSE(frame.held());
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
