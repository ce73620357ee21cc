// The owner of long-running coroutines on the test clock: a wait gives true when its
// signal comes, and a loop waiting when its owner or its sender goes ends there and then,
// its frame and what it holds freed.

#include "common/task_owner.h"
#include "common/flow_note.h"
#include "common/test_clock.h"
#include "common/view_guard.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

// What a loop holds in its frame: alive while the loop is suspended, gone when it ended.
struct Held {
    std::shared_ptr<int> token = std::make_shared<int>(0);
    // The test's own token is one reference and the copy in the coroutine's frame is another, so
    // the count falls back to 1 when the frame is destroyed.
    bool held() const { return token.use_count() > 1; }
};

// Counts the ticks of `timer` until a wait gives false.
QCoro::Task<> countTicks(const async::TaskOwner& owner, ClockTimer* timer,
                         std::shared_ptr<int> /*held*/, int* ticks, bool* ended) {
    for (;;) {
        auto tick = owner.signal(timer, &ClockTimer::timeout);
        // After a false wait the loop must not touch `owner` or `timer` again: either may already
        // be destroyed.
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

// `got` stays empty until the wait ends, which tells a coroutine still waiting from one that was
// given false.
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
        // The returned task is dropped on purpose: a QCoro coroutine runs at once up to its first
        // wait and goes on after its Task object is destroyed.
        countTicks(*owner, timer.get(), frame.token, &ticks, &ended);
        // The timer repeats every second, so these 2 s fire it at 1 s and at 2 s.
        clock.advance(2s);
        EXPECT_EQ(ticks, 2);
        EXPECT_TRUE(frame.held());

        if (end == End::owner) owner.reset();
        if (end == End::ownerEndCall) owner->end();
        if (end == End::sender) timer.reset();
        // Nothing settles or advances before these checks, so the loop has to end inside reset()
        // or end() itself, not through a queued event.
        EXPECT_TRUE(ended) << static_cast<int>(end);
        EXPECT_FALSE(frame.held()) << "the loop's frame is freed at once";
        // In both owner cases the timer still repeats, so a loop left waiting on it would count
        // two more ticks. In the sender case there is no timer left to fire.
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
    // The timer is never started, so nothing but the ended owner can finish this wait.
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
    // The sleep lasts 3 s: 2999 ms leaves it one short and the next 1 ms wakes it. The second
    // sleep then begins at once, which is why the frame is still held when the owner goes.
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
        // `fires` doubles as the expected result: true after the signal, false after the sender's
        // end.
        EXPECT_EQ(got, std::optional<bool>(fires));
        EXPECT_FALSE(frame.held());
    }
}

QCoro::Task<int> answerLater(std::chrono::milliseconds delay, int value) {
    co_await sleepFor(delay);
    co_return value;
}

// The outer optional is filled when the wait has ended; the inner one is its result, empty when
// the owner ended before the task.
QCoro::Task<> waitThroughOwner(const async::TaskOwner& owner, std::shared_ptr<int> /*held*/,
                               std::optional<std::optional<int>>* got) {
    auto answering = owner.wait(answerLater(2s, 7), QStringLiteral("area check"));
    *got = co_await std::move(answering);
}

TEST(TaskOwnerWait, GivesTheTaskValueOrNothingWhenTheOwnerEndsFirstAndNotesTheDroppedEnding) {
    for (const bool ownerEnds : {false, true}) {
        TestClock clock;
        QStringList notes;
        async::setFlowNoteSink([&notes](const QString& line) { notes << line; });
        auto owner = std::make_unique<async::TaskOwner>();
        Held frame;
        std::optional<std::optional<int>> got;
        waitThroughOwner(*owner, frame.token, &got);
        clock.advance(1s);
        EXPECT_FALSE(got.has_value());
        if (ownerEnds) {
            owner.reset();
            ASSERT_TRUE(got.has_value()) << "the wait ends with its owner";
            EXPECT_EQ(*got, std::nullopt);
            EXPECT_FALSE(frame.held());
            EXPECT_TRUE(notes.isEmpty()) << "the task still runs";
        }
        // This brings the clock to 2 s, when answerLater() gives its 7 in both cases. With the
        // owner gone the value reaches nobody and the note is written only now, so the list was
        // still empty a second earlier.
        clock.advance(1s);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, ownerEnds ? std::nullopt : std::optional<int>(7));
        EXPECT_EQ(notes, ownerEnds
                             ? QStringList{QStringLiteral(
                                   "area check: ended after its owner; the ending is dropped")}
                             : QStringList{});
        // The sink refers to the local `notes`, so it has to be replaced before they go out of
        // scope; an empty one brings back qInfo().
        async::setFlowNoteSink({});
    }
}

TEST(ViewGuard, GivesTheViewWhileItLivesAndNotesOnceWhenItHasGone) {
    QStringList notes;
    async::setFlowNoteSink([&notes](const QString& line) { notes << line; });
    auto view = std::make_unique<QObject>();
    async::ViewGuard<QObject> guard(view.get(), QStringLiteral("free up"));
    EXPECT_EQ(guard.land(), view.get());
    view.reset();
    EXPECT_EQ(guard.land(), nullptr);
    EXPECT_EQ(guard.land(), nullptr);
    EXPECT_EQ(notes,
              QStringList{QStringLiteral("free up: its view has gone; the ending is dropped")});
    async::setFlowNoteSink({});
}

}  // namespace

int main(int argc, char** argv) {
    // TestClock::settle() processes the application's events, so this object must exist before the
    // first test runs.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
